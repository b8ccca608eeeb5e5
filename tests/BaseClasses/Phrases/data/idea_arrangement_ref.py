#!/usr/bin/env python3
"""Independent reference for the random draws of placing idea phrases by a
built-in arrangement on one line (selector form, phrase count 1 or more).

Usage:
    idea_arrangement_ref.py S0 S1 PHRASES SELECTOR DENSITY VARIATIONS KEEP_ORDER
                            COMBINE RHYTHM_MODE RHYTHMS SPAN STEP

S0 and S1 are the process-wide generator's state words (decimal or 0x hex).
Every phrase is STEP ticks long and steps STEP ticks; the line is SPAN ticks.
One line is printed per placement: the phrase index, the variation indexes in
the order added (comma-separated, "-" for none), then the index of the rhythm
attached to its variations (-1 for none: rhythm mode 0, or no variation).
Every variation is taken to carry the name the rhythm mode looks for.

The generator is xoroshiro128+ (a = 24, b = 16, c = 37); a unit draw is
(bits 32..46 of a step) / 32768, the float draw bits 32..62 scaled by 2^-31
and rounded to single. Single-precision sums are emulated by rounding each
exact result to the nearest single.
"""
import struct
import sys

MASK64 = (1 << 64) - 1

ARRANGEMENTS = [
    ["A"],
    ["AB", "AAAB", "AABA", "AABB", "ABAA", "ABBA", "ABBB", "AAB", "ABA", "ABB"],
    ["ABCA", "ABCB", "ABCC", "ABAC", "ABBC", "AABC", "ABC", "AABACA", "ABACAB", "ABCCBA",
     "ABCBAB"],
    ["ABCD", "ABACAD", "ABABCD", "AABBCD", "AABBCCDD", "AABACADA", "ABCDCB", "ABCDCBA",
     "ABCDDCBA", "ABBACCADD", "AABAACAAD"],
    ["ABCDE", "ABACADAE", "ABACDCED", "ABCDED", "ABCDEDCBA"],
    ["ABCDEF", "ABACADAEAF", "ABACDCEFE", "ABCDEFEDCBA"],
    ["ABCDEFG", "ABACADAEAFAG", "ABACDCEFEFGF", "ABCDEFGFEDCBA"],
    ["ABCDEFGH", "ABACADAEAFAGAH", "ABACDCEFEGHG", "ABCDEFGHGFEDCBA"],
]


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK64


class Generator:
    def __init__(self, s0, s1):
        self.s = [s0, s1]

    def step(self):
        s0, s1 = self.s
        out = (s0 + s1) & MASK64
        t = s0 ^ s1
        self.s[0] = rotl(s0, 24) ^ t ^ ((t << 16) & MASK64)
        self.s[1] = rotl(t, 37)
        return out

    def unit(self):
        return float((self.step() >> 32) & 0x7FFF) / 32768.0

    def flt(self):
        u = (self.step() >> 32) & 0x7FFFFFFF
        return f32(float(u) * 2.0 ** -31)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def shuffle(g, order):
    n = len(order)
    if n <= 1:
        return
    if n == 2:
        order[0], order[1] = order[1], order[0]
        return
    for j in range(n):
        u = g.unit()
        r = n - 1 if u > 0.999 else int(f32(n * u))
        if r == j:
            r = j - 1 if j == n - 1 else j + 1
        order[j], order[r] = order[r], order[j]


def variations_for(value):
    if value >= 4:
        return 4
    if value >= 3:
        return 3
    if value >= 2:
        return 2
    return 1


def main(argv):
    s0, s1 = int(argv[0], 0), int(argv[1], 0)
    phrases, selector = int(argv[2]), int(argv[3])
    density = f32(float(argv[4]))
    vc, keep, combine = int(argv[5]), int(argv[6]), int(argv[7])
    rhythm_mode, rhythm_count = int(argv[8]), int(argv[9])
    span, step_length = int(argv[10]), int(argv[11])
    g = Generator(s0, s1)

    entry = None
    if selector != -2:
        table = ARRANGEMENTS[max(phrases, 1) - 1]
        count = len(table)
        index = int(f32(count * g.unit())) if selector == -1 else min(max(selector, 0), count - 1)
        entry = [ord(c) - ord("A") for c in table[index]]

    start = list(range(min(vc, 4)))
    combos = [None] * phrases
    if combine:
        a = f32(g.unit())
        for p in range(phrases):
            a = f32(a + density)
            if vc > 0 and a >= 1:
                k = variations_for(a)
                combos[p] = start[:k]
                a = f32(a - k)
            else:
                combos[p] = []
        if keep == 0:
            for p in range(phrases):
                order = list(range(vc))
                shuffle(g, order)
                if vc > 0:
                    combos[p] = [order[min(b, vc - 1)] for b in range(len(combos[p]))]
    rhythms = [-1] * phrases
    if rhythm_mode >= 1:
        for p in range(phrases):
            rhythms[p] = min(int(f32(rhythm_count * g.flt())), rhythm_count - 1)

    b = f32(g.unit())
    v = 0
    slot = 0
    pos = 0
    while pos < span:
        if entry is not None:
            i = entry[slot]
            slot = (slot + 1) % len(entry)
        else:
            i = int(f32(phrases * g.unit()))
        i = min(i, phrases - 1)
        added = []
        if not combine:
            b = f32(b + density)
            if vc > 0 and b >= 1:
                k = variations_for(b)
                for n in range(k):
                    if vc == k:
                        added.append(n)
                    else:
                        added.append(v)
                        v = (v + 1) % vc
                b = f32(b - k)
        else:
            added = list(combos[i])
        rhythm = rhythms[i] if (rhythm_mode >= 1 and added) else -1
        print("%d %s %d" % (i, ",".join(str(x) for x in added) or "-", rhythm))
        if pos + step_length > span:
            break
        pos += step_length


if __name__ == "__main__":
    main(sys.argv[1:])
