#!/usr/bin/env python3
"""Independent reference for the "Smooth Rhythm" generator, written from its
description on the seeded generator of tests/UtilityKit/data/xoroshiro_ref.py:
a chain of power-of-two note lengths where each next length is the same or one
level away and may only start where the four-beat metre allows it.

Usage (S0 S1 seed the context the generator draws from; SHORTEST is the
shortest-length menu index, LONGEST the longest-length menu index, ALLOW121
0 or 1):
    smooth_rhythm_ref.py S0 S1 LENGTH SHORTEST LONGEST ALLOW121 [-- ...]

Several jobs may be given, separated by an argument "--". Each job prints one
line per note, "start length", then "state S0 S1" (the context's words in hex
after the last draw), then "==".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

LEVEL_TICKS = [32, 64, 128, 256, 512, 1024, 2048]


def index_by_percent(n, v):
    # The draw is a single; the bound 0.99 is a double literal.
    if v < 0:
        return 0
    if v > 0.99:
        return n - 1
    return int(x.f32(x.f32(float(n)) * v))


def metric_level(p, allow121):
    if p % 256 == 0:
        beat = (p // 256) % 4
        if beat == 0:
            return 5
        if beat == 2:
            return 5 if allow121 else 4
        if beat == 1:
            return 4 if allow121 else 3
        return 3
    if p % 128 == 0:
        return 3 if allow121 and (p // 128) % 4 == 1 else 2
    if p % 64 == 0:
        return 2 if allow121 and (p // 64) % 4 == 1 else 1
    if p % 32 == 0 and allow121 and (p // 32) % 4 == 1:
        return 1
    return 0


def smooth(state, length, shortest, longest, allow121):
    def draw():
        return x.float_draw(x.step(state))

    s = shortest
    g = longest
    r = draw()
    if r < 0:
        h = s
    elif r > 0.99:
        h = s + g - s + 1
    else:
        h = s + int(x.f32(r * x.f32(float(g - s + 2))))
    notes = []
    p = 0
    while p < length:
        notes.append((p, LEVEL_TICKS[h]))
        p += LEVEL_TICKS[h]
        level = metric_level(p, allow121)
        cands = []
        if h > s and level >= h - 1:
            cands.append(h - 1)
        if level >= h:
            cands.append(h)
        if h + 1 <= g + 1 and level > h:
            cands.append(h + 1)
        r = draw()
        if cands:
            h = cands[index_by_percent(len(cands), r)]
    return notes


def main(argv):
    jobs = []
    cur = []
    for a in argv:
        if a == "--":
            jobs.append(cur)
            cur = []
        else:
            cur.append(a)
    if cur:
        jobs.append(cur)
    out = []
    for job in jobs:
        if len(job) != 6:
            print(__doc__, file=sys.stderr)
            return 2
        s0, s1 = int(job[0], 0), int(job[1], 0)
        length, shortest, longest, allow = (int(v) for v in job[2:])
        state = [s0 & x.MASK64, s1 & x.MASK64]
        for start, ln in smooth(state, length, shortest, longest, allow != 0):
            out.append("%d %d" % (start, ln))
        out.append("state %016x %016x" % (state[0], state[1]))
        out.append("==")
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
