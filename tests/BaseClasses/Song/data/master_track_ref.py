#!/usr/bin/env python3
"""Independent reference for the random choices of master-track generation,
on the seeded generator of tests/UtilityKit/data/xoroshiro_ref.py.

An index into n candidates is int((rnd32bit() AND 0x7FFF) x (1 / 32768) x n),
computed in single precision and truncated; rnd32bit() is the upper half of
one 64-bit step.

Usage:
    master_track_ref.py pick S0 S1 COUNT N [N]...
        COUNT draws, cycling through the candidate counts given; prints the
        indices on one line, then "state S0 S1" (hex) for the final words.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32


def pick(state, n):
    out = x.step(state)
    r32 = (out >> 32) & 0xFFFFFFFF
    unit = F(F(float(r32 & 0x7FFF)) * F(1.0 / 32768.0))
    return int(F(unit * F(float(n))))


def main(argv):
    if argv and argv[0] == "pick":
        state = [int(argv[1], 0) & x.MASK64, int(argv[2], 0) & x.MASK64]
        count = int(argv[3])
        ns = [int(v) for v in argv[4:]]
        picks = [pick(state, ns[i % len(ns)]) for i in range(count)]
        print(" ".join(str(p) for p in picks))
        print("state %016x %016x" % (state[0], state[1]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
