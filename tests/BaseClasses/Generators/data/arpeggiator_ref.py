#!/usr/bin/env python3
"""Independent reference for the Arpeggiator's random shapes (13 Random and
14 Random Neighbor): the pattern drawn from the shape row's seed, the walk
over the rhythm with retrigger, and the notes written, on the seeded
generator of tests/UtilityKit/data/xoroshiro_ref.py.

Usage:
    arpeggiator_ref.py S0 S1 SHAPE KEYRANGE RETRIGGER NOTES STARTS LENGTH

NOTES is an allowed-note list of "#k" items (chord notes), STARTS the rhythm
note starts "s,s,..." (in order, level -2), LENGTH every rhythm note's length.

Output: one line per note, "start length level flags index steps semitones
octave" (flags in hex), then "state S0 S1", the generator's words after the
pattern's draws.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32


class Rnd:
    def __init__(self, s0, s1):
        self.state = [s0 & x.MASK64, s1 & x.MASK64]

    def flt(self):
        return x.float_draw(x.step(self.state))

    def int_between(self, a, b):
        return x.int_between(x.step(self.state), a, b)


def index_by_percent(n, v):
    if v < 0:
        return 0
    if v > 0.99:
        return n - 1
    return int(F(F(float(n)) * v))


def pattern_for(shape, n, rnd):
    if n == 1 or shape < 1 or shape > 14:
        return list(range(n))
    if shape == 13:
        p = list(range(n))
        for pos in range(n - 1):
            if rnd.flt() >= 0.5:
                other = rnd.int_between(pos + 1, n - 1)
                p[pos], p[other] = p[other], p[pos]
        return p
    if shape == 14:
        cur = index_by_percent(n, rnd.flt())
        p = [cur]
        for _ in range(1022):
            if cur == 0:
                cur = 1
            elif cur == n - 1:
                cur = n - 2 if n - 2 > 0 else 0
            else:
                cur = cur - 1 if rnd.flt() < 0.5 else cur + 1
            p.append(cur)
        return p
    raise SystemExit("only the random shapes are modelled")


def main():
    s0 = int(sys.argv[1], 0)
    s1 = int(sys.argv[2], 0)
    shape = int(sys.argv[3])
    key_range = int(sys.argv[4])
    retrigger = int(sys.argv[5])
    allowed = [int(item.strip()[1:]) - 1 for item in sys.argv[6].split(",") if item.strip()]
    starts = [int(s) for s in sys.argv[7].split(",") if s]
    length = int(sys.argv[8])

    n = key_range if key_range >= 2 else 1
    rnd = Rnd(s0, s1)
    pattern = pattern_for(shape, n, rnd)
    c = len(allowed)

    i = 0
    restart = retrigger
    for start in starts:
        if retrigger > 0 and start >= restart * 256:
            i = 0
            restart += retrigger
        m = pattern[i]
        shift = 0
        if m >= c:
            shift = m // c
            m = m % c
        print("%d %d %d %x %d %d %d %d" % (start, length, -2, 0x201 | 0x800, allowed[m], 0, 0,
                                           shift))
        # Both random shapes walk cyclically.
        i += 1
        if i >= len(pattern):
            i = 0
    print("state %016x %016x" % (rnd.state[0], rnd.state[1]))


if __name__ == "__main__":
    main()
