#!/usr/bin/env python3
"""Independent reference for the "Ostinato Generator": the change marks, the
shuffled interval list and the notes of one generation, on the seeded
generator of tests/UtilityKit/data/xoroshiro_ref.py.

Usage:
    ostinato_ref.py S0 S1 PATTERN REPEAT QUARTERS ROOT CHANGES MASK LENGTH NUM DEN RHYTHM

RHYTHM is "start:length,..." in start order. Output: "marks m0 m1 ...",
"intervals i0 i1 ...", "shuffled S0 S1" (the generator's words after the
marks and the shuffle), then one line per note "start length flags index
steps semitones octave level" (flags in hex) and "state S0 S1" at the end.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32

PATTERNS = [
    ([0, 1, 2], [0, 0, 0]),
    ([2, 1, 0], [0, 0, 0]),
    ([0, 1, 2, 1], [0] * 4),
    ([2, 1, 0, 1], [0] * 4),
    ([0, 2, 1, 2], [0] * 4),
    ([2, 0, 1, 0], [0] * 4),
    ([0, 1, 0, 2], [0] * 4),
    ([2, 1, 2, 0], [0] * 4),
    ([0, 1, 2, 0, 2, 1, 0, 2], [0] * 8),
    ([0, 1, 2, 1, 0, 2, 1, 0, 1, 2], [0] * 10),
    ([1, 0], [0, 0]),
    ([1, 0, 0, 0], [0] * 4),
    ([0, 1, 2, 2], [0, 0, 0, 1]),
    ([0] * 8, [4, 0, 3, 0, 2, 0, 1, 0]),
    ([0] * 8, [0, 1, 0, 2, 0, 3, 0, 4]),
    ([0, 1, 2, 2, 2, 1], [0, 0, -1, 0, -1, 0]),
    ([0, 1, 2, 2, 2, 1, 0, 1], [0, 0, -1, 0, -1, 0, 0, 0]),
    ([2, 0] * 8, [0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 1, 0, -1, 0]),
    ([2, 0] * 8, [0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0]),
]
STEPS = [1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7]


class Rnd:
    def __init__(self, s0, s1):
        self.state = [s0 & x.MASK64, s1 & x.MASK64]

    def flt(self):
        return x.float_draw(x.step(self.state))

    def index(self, n):
        v = self.flt()
        if v < 0:
            return 0
        if v > 0.999:
            return n - 1
        return int(F(v * F(float(n))))


def random_placement(arr_len, n, a, b, rnd):
    if n == 0:
        return [b] * arr_len
    if n == arr_len:
        return [a] * arr_len
    if n < arr_len // 2:
        out, put, want = [b] * arr_len, a, n
    else:
        out, put, want = [a] * arr_len, b, arr_len - n
        if n >= arr_len:
            return out
    placed = 0
    while placed < want:
        p = rnd.index(arr_len)
        if out[p] != put:
            out[p] = put
            placed += 1
    return out


def bar_ticks(num, den):
    if 1 <= num <= 16 and den in (1, 2, 4, 8, 16):
        return num * (1024 // den)
    return 256


def main(argv):
    rnd = Rnd(int(argv[1], 0), int(argv[2], 0))
    pattern, repeat, quarters, root, changes, mask, length, num, den = (int(v) for v in argv[3:12])
    rhythm = [tuple(int(v) for v in item.split(":")) for item in argv[12].split(",") if item]
    index, steps = PATTERNS[min(pattern, 18)]
    period = quarters * 256
    bar = bar_ticks(num, den)
    first = [s for s, _ in rhythm if 0 <= s < period]
    t = len(first)
    d = sum(1 for s in first if s % bar == 0)
    if t - d < 4:
        marks = [0]
    else:
        marks = [0, 0, 0] + random_placement(t - d - 2, changes, 1, 0, rnd)
        for i in range(3, t):
            if rhythm[i][0] % bar == 0:
                marks.insert(i, 0)
    intervals = [STEPS[b] for b in range(14) if mask & (1 << b)] or [1]
    if len(intervals) == 2:
        intervals.reverse()
    elif len(intervals) > 2:
        n = len(intervals)
        for i in range(n):
            j = rnd.index(n)
            if j == i:
                j = i - 1 if i == n - 1 else i + 1
            intervals[i], intervals[j] = intervals[j], intervals[i]
    print("marks " + " ".join(str(m) for m in marks))
    print("intervals " + " ".join(str(v) for v in intervals))
    print("shuffled %d %d" % tuple(rnd.state))

    notes = []
    if length > 0 and rhythm:
        h = r = k = o = e = 0
        b = quarters
        nxt = 0
        while True:
            if quarters > 0 and e >= b * 256:
                src = 0
                nxt = 1
                b += quarters
                o += period
                h = 0
            else:
                if nxt >= len(rhythm):
                    break
                src = nxt
                nxt += 1
            start = rhythm[src][0] + o
            if start >= length:
                break
            ln = rhythm[src][1]
            ci, st = index[h], steps[h]
            r += 1
            if r >= repeat:
                h = (h + 1) % len(index)
                r = 0
            if marks[k % len(marks)] > 0:
                st += intervals[rnd.index(len(intervals))]
            notes.append((start, ln, 0x841, ci, st, 0, 0, -1))
            if root > 0 and k % root == 0:
                notes.append((start, ln, 0x841, 0, 0, 0, -1, -1))
            e = start + ln
            k += 1
            if e >= length:
                break
    # The list is sorted only when the starts are out of order.
    if any(notes[i][0] < notes[i - 1][0] for i in range(1, len(notes))):
        notes.sort(key=lambda n: (n[0], n[3], n[4] if n[4] else n[5], n[6]))
    for n in notes:
        print("%d %d %x %d %d %d %d %d" % n)
    print("state %d %d" % tuple(rnd.state))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
