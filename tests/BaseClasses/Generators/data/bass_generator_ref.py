#!/usr/bin/env python3
"""Independent reference for the "Bass Generator": the random removal of
allowed pitches, the joining of neighbouring notes into groups and the pitch
index every note of a rhythm takes, on the seeded generator of
tests/UtilityKit/data/xoroshiro_ref.py.

Usage:
    bass_generator_ref.py remove S0 S1 KEEP COUNT
        the kept indexes, then "state S0 S1" after the draws.
    bass_generator_ref.py join K LENGTHS
        the group of every position, LENGTHS being "l0,l1,...".
    bass_generator_ref.py bass S0 S1 MOVE ALTERNATE K PHRASELENGTH RHYTHM
        one line "start length index" per note (index: the allowed note it
        takes, -1 for none), then "state S0 S1" of the private copy. RHYTHM
        is "start:length,..." in list order.

Several requests may be given in one call, separated by the argument
"--next"; each answer then ends with a line "---".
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


def index_by_percent(n, v):
    if v < 0:
        return 0
    if v > 0.99:
        return n - 1
    return int(F(F(float(n)) * v))


def remove_extra(keep, count, rnd):
    out = list(range(count))
    while len(out) > keep:
        v = rnd.flt()
        c = len(out) - 1
        if c < 1:
            out = []
            continue
        del out[1 + index_by_percent(c, v)]
    return out


def shortest(n, lengths, groups, excluded):
    """The scan as written: candidates from the first position of a group over
    that group and the next one."""
    if n < 2:
        return -1
    best = -1
    best_w = None
    pos = 0
    while True:
        g = groups[pos]
        q = pos
        w = 0
        while q < n and groups[q] in (g, g + 1):
            w += lengths[q]
            q += 1
        if pos not in excluded and (best < 0 or w < best_w):
            best, best_w = pos, w
        if q >= n:
            break
        nxt = pos + 1
        while nxt < n and groups[nxt] == g:
            nxt += 1
        if nxt >= n - 1:
            break
        pos = nxt
    return best


def join(n, lengths, k):
    groups = list(range(n))
    k = max(k, 1)
    if k >= n:
        return groups
    for left in range(n - k, 0, -1):
        a = shortest(n, lengths, groups, [])
        s = a
        if left > 1 and a >= 0:
            b = shortest(n, lengths, groups, [a])
            c = shortest(n, lengths, groups, [a, b]) if b >= 0 else -1
            gs = sorted({groups[a], groups[b], groups[c]}) if b >= 0 and c >= 0 else []
            if len(gs) == 3 and gs[2] - gs[0] == 2:
                s = b if groups[a] == gs[1] else a
            elif b >= 0 and abs(a - b) == 1:
                lo, hi = min(a, b), max(a, b)
                if not any(groups[p] > groups[hi] + 1 for p in range(hi + 1, n)):
                    s = b
                elif lo == 0:
                    s = a
                else:
                    glo = groups[lo]
                    s1 = sum(lengths[p] for p in range(lo, n) if groups[p] <= glo + 3)
                    first = groups.index(glo - 1)
                    s2 = sum(lengths[p] for p in range(first, n) if groups[p] <= glo + 2)
                    s = b if s2 < s1 else a
        if s < 0:
            break
        gs_ = groups[s]
        if gs_ == groups[n - 1]:
            for p in range(s, n):
                groups[p] -= 1
        else:
            groups = [g - 1 if g > gs_ else g for g in groups]
    return groups


def spread(n, lengths, k, rnd):
    if n == k:
        return list(range(n))
    if n < k:
        return remove_extra(n, k, rnd)
    return join(n, lengths, k)


def bass(rnd, move, alternate, k, phrase_length, rhythm):
    # One note per start: a note starting with the one before goes.
    notes = []
    for i, (s, l) in enumerate(rhythm):
        if i > 0 and s == rhythm[i - 1][0]:
            continue
        notes.append([s, l])
    n = len(notes)
    idx = [-1] * n
    if k == 0 or n == 0:
        return notes, idx
    # The single-pitch rule counts the rhythm as given, before notes
    # starting together became one.
    if k == 1 or len(rhythm) <= 1:
        return notes, [0] * n
    lengths = [l for _, l in notes]
    middle = phrase_length // 2
    p = min(range(n), key=lambda i: (abs(notes[i][0] - middle), i))
    clamp = lambda j: max(0, min(k - 1, j))  # noqa: E731
    if move in (0, 1):
        g = spread(n, lengths, k, rnd)
        idx = [clamp(j if move == 0 else k - 1 - j) for j in g]
    elif move in (2, 3):
        p1, p2 = p + 1, n - 1 - p
        g = spread(p1, lengths[:p1], k, rnd)
        if move == 2:
            idx = [clamp(j) for j in g[:p1]]
            e = g[p]
            if p2 > 0:
                if e == 0:
                    idx += [0] * p2
                else:
                    h = spread(p2, lengths[p1:], e, rnd)
                    idx += [clamp(e - 1 - j) for j in h[:p2]]
        else:
            idx = [clamp(k - 1 - j) for j in g[:p1]]
            t = k - 1 - g[p]
            a = k - 1 - t
            if p2 > 0:
                if a == 0:
                    idx += [k - 1] * p2
                else:
                    h = spread(p2, lengths[p1:], a, rnd)
                    idx += [clamp(t + 1 + j) for j in h[:p2]]
    elif move == 4:
        idx = [0]
        prev = 0
        for _ in range(1, n):
            j = index_by_percent(k, rnd.flt())
            if alternate:
                while j == prev:
                    j = index_by_percent(k, rnd.flt())
            idx.append(j)
            prev = j
        return notes, idx
    else:
        return notes, idx
    if alternate:
        pos = 1
        while pos < n and idx[pos] == idx[0]:
            pos += 1
        while n - 1 - pos >= 2:
            xe = pos + 1
            while xe < n and idx[xe] == idx[pos]:
                xe += 1
            if xe >= n:
                break
            ye = xe + 1
            while ye < n and idx[ye] == idx[xe]:
                ye += 1
            a, b = idx[pos], idx[xe]
            for i in range(pos, xe):
                idx[i] = b
            for i in range(xe, ye):
                idx[i] = a
            pos = ye
    return notes, idx


def main(argv):
    mode = argv[1]
    if mode == "remove":
        rnd = Rnd(int(argv[2], 0), int(argv[3], 0))
        out = remove_extra(int(argv[4]), int(argv[5]), rnd)
        print(" ".join(str(v) for v in out))
        print("state %d %d" % tuple(rnd.state))
    elif mode == "join":
        k = int(argv[2])
        lengths = [int(v) for v in argv[3].split(",") if v]
        print(" ".join(str(g) for g in join(len(lengths), lengths, k)))
    elif mode == "bass":
        rnd = Rnd(int(argv[2], 0), int(argv[3], 0))
        move, alternate, k, length = (int(v) for v in argv[4:8])
        rhythm = [tuple(int(v) for v in item.split(":")) for item in argv[8].split(",") if item]
        notes, idx = bass(rnd, move, alternate == 1, k, length, rhythm)
        for (s, l), j in zip(notes, idx):
            print("%d %d %d" % (s, l, j))
        print("state %d %d" % tuple(rnd.state))
    else:
        return 2
    return 0


def run_all(argv):
    groups = [[]]
    for arg in argv[1:]:
        if arg == "--next":
            groups.append([])
        else:
            groups[-1].append(arg)
    for group in groups:
        rc = main([argv[0]] + group)
        if rc != 0:
            return rc
        if len(groups) > 1:
            print("---")
    return 0


if __name__ == "__main__":
    sys.exit(run_all(sys.argv))
