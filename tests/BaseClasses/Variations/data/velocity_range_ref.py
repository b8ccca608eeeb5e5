#!/usr/bin/env python3
"""Independent reference for the "Velocity Range" variation, written from its
description on the seeded generator of tests/UtilityKit/data/xoroshiro_ref.py:
each note's velocity is drawn from the (minimum, range) pair of its class:
downbeat, on-beat or off-beat by its place in the bar, eighth or sixteenth
by its place within the beat.

Usage:
    velocity_range_ref.py S0 S1 NUM DEN ORIGIN V0 .. V9 TICK...

V0 .. V9 are the ten row values (minimum and range of downbeat, on-beat,
off-beat, eighth, sixteenth). One line per note tick, its velocity level;
then "state S0 S1" in hex.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

DOWN, ON, OFF, EIGHTH, SIXTEENTH = 0, 1, 2, 3, 4


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def beat_class(t, n, d, origin):
    valid = d in (1, 2, 4, 8, 16)
    if 1 <= n <= 16:
        bar = n * (1024 // d) if valid else 0
        b = origin + trunc_div(t - origin, bar) * bar if valid else origin
        if n == 4:
            if b <= t <= b + 32 or t >= b + 992:
                return DOWN
            if b + 480 <= t <= b + 544:
                return ON
            return OFF
        if b <= t <= b + 32:
            return DOWN
        limit = b + bar - 32 if valid else b + 224
        return OFF if t < limit else DOWN
    if origin <= t <= origin + 32:
        return DOWN
    return OFF if t < origin + 224 else DOWN


def note_class(t, n, d, origin):
    p = t % 256
    if 96 <= p < 160:
        return EIGHTH
    if 32 <= t % 128 <= 95:
        return SIXTEENTH
    return beat_class(t, n, d, origin)


def main(argv):
    state = [int(argv[0], 0), int(argv[1], 0)]
    n, d, origin = int(argv[2]), int(argv[3]), int(argv[4])
    rows = [x.f32(float(v)) for v in argv[5:15]]
    for tick in argv[15:]:
        t = int(tick)
        c = note_class(t, n, d, origin)
        minimum, span = rows[2 * c], rows[2 * c + 1]
        r = x.float_draw(x.step(state))
        v = x.f32(x.f32(r * span) + minimum)
        v = min(max(v, 0.0), 127.0)
        print(int(v))
    print("state %016x %016x" % (state[0], state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
