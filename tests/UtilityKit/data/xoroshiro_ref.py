#!/usr/bin/env python3
"""Independent reference for the seeded random generator (xoroshiro128+ with
the constants a = 24, b = 16, c = 37) and the draws built on one step.

Usage:
    xoroshiro_ref.py N --seed S0 S1 [--seed S0 S1]...
                     [--int A B]... [--float A B]... [--mutate V AMOUNT LO HI]...

S0 and S1 are the two state words (decimal or 0x hex). For each seed in turn
and each of N steps from it one line is printed: the 64-bit output in hex, the 32-bit form in hex, the
float draw's single-precision bits in hex, then for each option in the order
given the draw derived from the same step: an integer between A and B in
decimal, or the single-precision bits in hex of a float between A and B or of
a mutated value. After a seed's N lines, "state S0 S1" gives its final words.

Single precision is emulated by rounding every operation's exact double
result to the nearest single (ties to even); for one +, - or * of two singles
that equals the single-precision operation.
"""
import struct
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


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def float_draw(out):
    u = (out >> 32) & 0x7FFFFFFF
    return f32(float(u) * 2.0 ** -31)


def int32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


def int_between(out, a, b):
    d = f32(float(int32(b - a)))
    fa = f32(float(a))
    f = float_draw(out)
    r = f32(f32(f * d) + fa)
    # Toward zero. A result beyond the signed 32-bit range (only spans that
    # reach 2^31 get there) saturates: the conversion must stay defined.
    return max(-2**31, min(2**31 - 1, int(r)))


def float_between(out, a, b):
    a = f32(a)
    b = f32(b)
    d = f32(b - a)
    f = float_draw(out)
    return f32(a + f32(f * d))


def mutate(out, v, amount, lo, hi):
    v, amount, lo, hi = f32(v), f32(amount), f32(lo), f32(hi)
    h = f32(f32(amount * 0.5) * f32(hi - lo))
    low = f32(v - h)
    high = f32(h + v)
    w = f32(high - low)
    f = float_draw(out)
    r = f32(f32(f * w) + low)
    m = lo if lo > r else r
    return hi if hi < m else m


def main(argv):
    n = int(argv[0])
    seeds = []
    ops = []
    i = 1
    while i < len(argv):
        name = argv[i]
        if name == "--seed":
            seeds.append((int(argv[i + 1], 0) & MASK64, int(argv[i + 2], 0) & MASK64))
            i += 3
        elif name == "--int":
            ops.append(("int", int(argv[i + 1]), int(argv[i + 2])))
            i += 3
        elif name == "--float":
            ops.append(("float", float(argv[i + 1]), float(argv[i + 2])))
            i += 3
        elif name == "--mutate":
            ops.append(("mutate",) + tuple(float(v) for v in argv[i + 1:i + 5]))
            i += 5
        else:
            raise SystemExit("unknown option " + name)
    for seed in seeds:
        state = list(seed)
        for _ in range(n):
            out = step(state)
            fields = ["%016x" % out, "%08x" % (out >> 32), "%08x" % f32_bits(float_draw(out))]
            for op in ops:
                if op[0] == "int":
                    fields.append("%d" % int_between(out, op[1], op[2]))
                elif op[0] == "float":
                    fields.append("%08x" % f32_bits(float_between(out, op[1], op[2])))
                else:
                    fields.append("%08x" % f32_bits(mutate(out, *op[1:])))
            print(" ".join(fields))
        print("state %016x %016x" % (state[0], state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
