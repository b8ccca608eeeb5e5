#!/usr/bin/env python3
"""Independent reference for the two-bar clave rhythm generator, on the
seeded generator of tests/UtilityKit/data/xoroshiro_ref.py. Every float
operation is rounded to single precision as the engine computes it.

Usage (S0 S1 seed the context the algorithm draws from):
    clave_ref.py new S0 S1 TYPE REMOVE ADD
    clave_ref.py sameclave S0 S1 TYPE ADD SLOT...
    clave_ref.py sameadded S0 S1 TYPE REMOVE SLOT...
    clave_ref.py work S0 S1 TYPE REMOVE ADD MULTI LENGTH

Several jobs may be given at once, separated by an argument "--"; the output
of each job then ends with a line "==".

Output of the pattern jobs: "pattern" and the 16 slot values, then for
"new" "removed" and "added" with their slots; of "work" one line per note,
"start length level"; every job ends with "state S0 S1" (decimal), the
final words of the context it drew from.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32

CLAVE = [[2, 4, 8, 11, 14], [0, 3, 6, 10, 12]]
REMOVAL = [
    {2: 0.5, 4: 0.5, 8: 1.0, 11: 0.5, 14: 0.5},
    {0: 1.0, 3: 0.5, 6: 0.5, 10: 0.5, 12: 0.5},
]
ADDITION = [
    [0.5, 0.5, 0, 0.1, 0, 0.5, 0.5, 1.0, 0, 0.5, 0.1, 0, 0.5, 0.5, 0, 0.5],
    [0, 0.5, 0.1, 0, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0, 0.1, 0, 0.5, 0.5, 1.0],
]


class Rnd:
    def __init__(self, s0, s1):
        self.state = [s0 & x.MASK64, s1 & x.MASK64]

    def flt(self):
        return x.float_draw(x.step(self.state))

    def int_between(self, a, b):
        return x.int_between(x.step(self.state), a, b)


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def removal_weights(t):
    return [F(REMOVAL[t].get(i, 0.0)) for i in range(16)]


def addition_weights(t):
    return [F(w) for w in ADDITION[t]]


def pick(weights, rnd):
    total = F(0.0)
    for w in weights:
        total = F(total + w)
    slot = 0
    if total != 0.0:
        u = F(total * rnd.flt())
        run = F(0.0)
        slot = 15
        for i, w in enumerate(weights):
            run = F(run + w)
            if run > u:
                slot = i
                break
    weights[slot] = F(0.0)
    return slot


# Random is the last menu entry; a draw that reaches its bound is held to
# the last real entry.
def resolve_type(t, rnd):
    t = clamp(t, 0, 2)
    if t == 2:
        t = min(rnd.int_between(0, 2), 1)
    return t


def resolve_count(n, rnd):
    n = clamp(n, 0, 5)
    if n == 5:
        n = min(rnd.int_between(0, 5), 4)
    return n


def base(t):
    p = [0] * 16
    for s in CLAVE[t]:
        p[s] = 1
    return p


def new_pattern(t, remove, add, rnd):
    t = resolve_type(t, rnd)
    remove = resolve_count(remove, rnd)
    add = resolve_count(add, rnd)
    p = base(t)
    removed, added = [], []
    w = removal_weights(t)
    for _ in range(remove):
        s = pick(w, rnd)
        p[s] = 0
        removed.append(s)
    w = addition_weights(t)
    for _ in range(add):
        s = pick(w, rnd)
        p[s] = 2
        added.append(s)
    return p, removed, added


def same_clave(t, removed, add, rnd):
    t = resolve_type(t, rnd)
    add = resolve_count(add, rnd)
    p = base(t)
    for s in removed:
        p[clamp(s, 0, 15)] = 0
    w = addition_weights(t)
    for _ in range(add):
        p[pick(w, rnd)] = 2
    return p


def same_added(t, remove, added, rnd):
    t = resolve_type(t, rnd)
    remove = resolve_count(remove, rnd)
    p = base(t)
    w = removal_weights(t)
    for _ in range(remove):
        p[pick(w, rnd)] = 0
    for s in added:
        p[clamp(s, 0, 15)] = 2
    return p


def work(t, remove, add, multi, length, rnd):
    out = []
    p, removed, added = new_pattern(t, remove, add, rnd)
    seg = 0
    while seg < length:
        if multi == 1:
            p, removed, added = new_pattern(t, remove, add, rnd)
        elif multi == 2:
            p = same_clave(t, removed, add, rnd)
        elif multi == 3:
            p = same_added(t, remove, added, rnd)
        for slot in range(16):
            start = seg + slot * 128
            if start >= length:
                break
            if p[slot]:
                out.append("%d 128 %d" % (start, -1 if p[slot] == 1 else -2))
        seg += 2048
    return out


def job(args):
    op = args[0]
    rnd = Rnd(int(args[1], 0), int(args[2], 0))
    v = [int(a, 0) for a in args[3:]]
    lines = []
    if op == "new":
        p, removed, added = new_pattern(v[0], v[1], v[2], rnd)
        lines.append("pattern " + " ".join(map(str, p)))
        lines.append("removed" + "".join(" %d" % s for s in removed))
        lines.append("added" + "".join(" %d" % s for s in added))
    elif op == "sameclave":
        lines.append("pattern " + " ".join(map(str, same_clave(v[0], v[2:], v[1], rnd))))
    elif op == "sameadded":
        lines.append("pattern " + " ".join(map(str, same_added(v[0], v[1], v[2:], rnd))))
    elif op == "work":
        lines.extend(work(v[0], v[1], v[2], v[3], v[4], rnd))
    else:
        raise SystemExit("unknown job " + op)
    lines.append("state %d %d" % (rnd.state[0], rnd.state[1]))
    return lines


def main(argv):
    jobs = [[]]
    for a in argv:
        if a == "--":
            jobs.append([])
        else:
            jobs[-1].append(a)
    jobs = [j for j in jobs if j]
    for j in jobs:
        for line in job(j):
            print(line)
        if len(jobs) > 1:
            print("==")


if __name__ == "__main__":
    main(sys.argv[1:])
