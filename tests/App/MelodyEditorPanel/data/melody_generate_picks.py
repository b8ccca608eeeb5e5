#!/usr/bin/env python3
"""Which entries a melody mutation keeps, from the process-wide generator's
state (xoroshiro128+ with the constants 24, 16, 37).

Usage: melody_generate_picks.py S0 S1 COUNT SCOPE

SCOPE is all, some or one. Prints the kept indexes (into the list of COUNT
entries, in list order) on one line, then "state S0 S1" with the
generator's words afterwards.

A pick draws r = (upper 32 bits of one output AND 0x7FFF) / 2^15; the index
is count - 1 when r > 0.999, else floor(r * count). "some" removes picked
entries (later ones move down) until count - count // 2 remain, and only
when there are at least two; "one" keeps one picked entry.
"""
import sys

MASK64 = (1 << 64) - 1


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK64


def step(state):
    s0, s1 = state
    out = (s0 + s1) & MASK64
    t = s0 ^ s1
    state[0] = rotl(s0, 24) ^ t ^ ((t << 16) & MASK64)
    state[1] = rotl(t, 37)
    return out


def pick(state, count):
    r = ((step(state) >> 32) & 0x7FFF) / 32768.0
    if r > 0.999:
        return count - 1
    return int(r * count)


def main(argv):
    state = [int(argv[0], 0) & MASK64, int(argv[1], 0) & MASK64]
    count = int(argv[2])
    scope = argv[3]
    kept = list(range(count))
    if scope == "some":
        if count >= 2:
            while len(kept) > count - count // 2:
                del kept[pick(state, len(kept))]
    elif scope == "one":
        if count > 0:
            kept = [kept[pick(state, count)]]
    elif scope != "all":
        raise SystemExit("unknown scope " + scope)
    print(" ".join(str(i) for i in kept))
    print("state %016x %016x" % (state[0], state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
