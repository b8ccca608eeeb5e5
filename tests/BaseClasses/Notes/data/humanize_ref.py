#!/usr/bin/env python3
"""Independent reference for the humanize transform of a phrase note list.

Usage:
    humanize_ref.py POSITION% LENGTH% VELOCITY% [--seed S0 S1]
                    --note START OFFSET LENGTH LEVEL [--note ...]

Without --seed every pass starts from its own fixed state; with it all
passes draw from the one state in pass order. Prints one line per note,
"START OFFSET LENGTH LEVEL", in list order.

The generator and single-precision rounding come from the generator's own
reference (tests/UtilityKit/data/xoroshiro_ref.py). Every float operation is
rounded to single precision in the order written: x = draw - 0.5;
positions d = trunc((prev + x) * 0.5 * p * 76.8); lengths
d = trunc(length / 256 * x * q * 256); velocities v = trunc(x * r * 127) + vel.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "UtilityKit", "data"))
from xoroshiro_ref import MASK64, f32, float_draw, step  # noqa: E402

POSITION_STATE = (0x1969feb6c001da7e, 0x758305720785445a)
LENGTH_STATE = (0x1969feb6c001da7e, 0xf58b05b2078d445a)
VELOCITY_STATE = (0x1969feb6c001da7e, 0x5b2078d445af58b0)


def velocity_of(level):
    if level >= 0:
        return level
    return {-1: 127, -2: 100, -3: 76}.get(level, 100)


def centred(state):
    return f32(float_draw(step(state)) - 0.5)


def humanize(notes, pos_pct, len_pct, vel_pct, seed):
    shared = list(seed) if seed is not None else None

    def state_for(default):
        return shared if shared is not None else list(default)

    pos_pct, len_pct, vel_pct = f32(pos_pct), f32(len_pct), f32(vel_pct)
    if pos_pct > 0:
        state = state_for(POSITION_STATE)
        p = f32(pos_pct * f32(0.01))
        previous = 0.0
        for note in notes:
            x = centred(state)
            d = int(f32(f32(f32(f32(previous + x) * 0.5) * p) * f32(76.8)))
            previous = x
            note[0] += d
            note[1] += d
            if note[0] < 0:
                note[0] = 0
                note[1] = 0
    if len_pct > 0:
        state = state_for(LENGTH_STATE)
        q = f32(len_pct * f32(0.01))
        for note in notes:
            x = centred(state)
            beats = f32(note[2] / 256.0)
            d = int(f32(f32(f32(beats * x) * q) * 256.0))
            note[2] += d
            if note[2] < 0:
                note[2] = 8
    if vel_pct > 0:
        state = state_for(VELOCITY_STATE)
        r = f32(vel_pct * f32(0.01))
        for note in notes:
            x = centred(state)
            v = int(f32(f32(x * r) * 127.0)) + velocity_of(note[3])
            note[3] = max(0, min(127, v))


def main(argv):
    percents = [float(v) for v in argv[0:3]]
    seed = None
    notes = []
    i = 3
    while i < len(argv):
        if argv[i] == "--seed":
            seed = (int(argv[i + 1], 0) & MASK64, int(argv[i + 2], 0) & MASK64)
            i += 3
        elif argv[i] == "--note":
            notes.append([int(v) for v in argv[i + 1:i + 5]])
            i += 5
        else:
            raise SystemExit("unknown option " + argv[i])
    humanize(notes, percents[0], percents[1], percents[2], seed)
    for note in notes:
        print("%d %d %d %d" % tuple(note))


if __name__ == "__main__":
    main(sys.argv[1:])
