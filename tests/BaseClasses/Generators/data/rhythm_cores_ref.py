#!/usr/bin/env python3
"""Independent reference for the note-list cores of the three rhythm
generators the melody generator calls, and for the weighted event placement,
written from their descriptions on the seeded generator of
tests/UtilityKit/data/xoroshiro_ref.py. Every float operation is rounded to
single precision as the engine computes it.

Usage (S0 S1 seed the context the algorithm draws from):
    rhythm_cores_ref.py subdivision S0 S1 LENGTH MODE CUTS
    rhythm_cores_ref.py probabilistic S0 S1 LENGTH BEATS COUNT DIVISION EXPECTEDNESS STRESSMODE
    rhythm_cores_ref.py modern S0 S1 LENGTH COUNT DENSITY WIDE SIXTEENTHS SHUFFLES
    rhythm_cores_ref.py place S0 S1 COUNT LENGTH FLAGS NUMERATOR

Several jobs may be given at once, separated by an argument "--"; the output
of each job then ends with a line "==".

Output: one line per note, "position length velocity id" (velocity as the
single-precision bits in hex); for "place" one position per line.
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

    def out(self):
        return x.step(self.state)

    def flt(self):
        return x.float_draw(self.out())

    def int_between(self, a, b):
        return x.int_between(self.out(), a, b)


def index_by_percent(n, v):
    # The bound is compared in double, as the draw is widened to compare.
    if v < 0:
        return 0
    if v > 0.99:
        return n - 1
    return int(F(F(float(n)) * v))


# ---- Subdivision ----

def subdivide(rnd, length, mode, cuts, capacity=257):
    iv = [length]
    cuts = min(cuts, capacity - 1)
    if cuts <= 0 or mode not in (0, 1, 2):
        return iv
    nxt = 0
    for made in range(cuts):
        h = iv[nxt]
        first = h // 2
        if h >= 512 and (h & 256):
            v = rnd.flt()
            first = (h // 512 + (1 if v >= 0.5 else 0)) * 256
        # The second part is the remainder, so an odd interval still tiles.
        iv[nxt:nxt + 1] = [first, h - first]
        if made + 1 == cuts:
            break
        cut = nxt
        nxt = -1
        if mode == 2:
            v = rnd.flt()
            cand = cut + 1 if v > 0.5 else cut
            if iv[cand] >= 64:
                nxt = cand
            else:
                longest = max(range(len(iv)), key=lambda i: (iv[i], -i))
                if iv[longest] >= 64:
                    nxt = longest
        else:
            for _ in range(6):
                v = rnd.flt()
                if mode == 0:
                    p = index_by_percent(length, v)
                    cand = len(iv) - 1
                    start = 0
                    for i, ln in enumerate(iv):
                        if start <= p < start + ln:
                            cand = i
                            break
                        start += ln
                else:
                    cand = index_by_percent(len(iv), v)
                if iv[cand] >= 64:
                    nxt = cand
                    break
            if nxt < 0:
                nxt = next((i for i, ln in enumerate(iv) if ln >= 64), -1)
        if nxt < 0:
            break
    return iv


def subdivision(rnd, length, mode, cuts):
    if length <= 0:
        return []
    cuts = min(cuts, 256)
    notes = []
    pos = 0
    for i, ln in enumerate(subdivide(rnd, length, mode, cuts)):
        notes.append((pos, ln, 1.0, i + 1))
        pos += ln
    return notes


# ---- Probabilistic ----

SLOTS = [64, 128, 256, 512, 768, 1024, 1536, 2048]
PATTERNS = {
    (4, 0): [0.8, 0.5, 0.6, 0.5],
    (4, 1): [0.8, 0.4, 0.5, 0.4, 0.6, 0.4, 0.5, 0.0],
    (4, 2): [0.8, 0.3, 0.4, 0.3, 0.5, 0.3, 0.4, 0.3, 0.6, 0.3, 0.4, 0.3, 0.5, 0.3, 0.0, 0.0],
    (3, 0): [0.8, 0.5, 0.4],
    (3, 1): [0.8, 0.3, 0.5, 0.3, 0.4, 0.3],
    (3, 2): [0.8, 0.2, 0.3, 0.2, 0.5, 0.2, 0.3, 0.2, 0.4, 0.2, 0.3, 0.2],
}


def probabilistic(rnd, length, beats, count, division, expectedness, stress_mode):
    if length <= 0:
        return []
    division = max(0, min(7, division))
    slot_len = SLOTS[division]
    slots = max(length // slot_len, 1)
    e = F(expectedness)
    if e > F(0.96):
        e = F(0.96)
    pattern = PATTERNS.get((beats, division))
    w = []
    for i in range(slots):
        p = F(pattern[i % len(pattern)]) if pattern else F(0.8)
        v = rnd.flt()
        w.append(F(F(p * e) + F(v * F(1.0 - e))))
    w[0] = 2.0
    taken = []
    for order in range(max(count, 1)):
        best = -1
        for i in range(slots):
            if w[i] > 0 and (best < 0 or w[i] > w[best]):
                best = i
        if best < 0:
            break
        wt = w[best]
        if stress_mode == 1:
            s = -1.0
        elif stress_mode == 2:
            s = -1.0 if wt > F(0.6) else -2.0
        elif stress_mode == 4:
            s = -2.0 if wt > F(0.6) else -3.0
        else:
            s = -1.0 if wt > F(0.6) else (-2.0 if wt > F(0.4) else -3.0)
        taken.append([best * slot_len, 0, s, order + 1])
        w[best] = -1.0
    taken.sort(key=lambda n: n[0])
    for i, n in enumerate(taken):
        n[1] = (taken[i + 1][0] if i + 1 < len(taken) else length) - n[0]
    return [tuple(n) for n in taken]


# ---- Modern Random ----

def pick(count, v):
    if v < 0:
        return 0
    if v > F(0.999):
        return count - 1
    return int(F(v * F(float(count))))


def modern_pattern(rnd, cells, notes, value, shuffles):
    notes = max(notes, 1)
    rests = cells - notes * (2 if value == 2 else 1)
    if rests < notes:
        pat = [value] * notes
        rests = 0
    else:
        g = rests // notes
        pat = []
        for _ in range(notes):
            pat += [value] + [0] * g
        rests %= notes
    if rests > 0:
        if rnd.flt() < F(0.3):
            pat.insert(0, 0)
            rests -= 1
        weighted = False
        while rests > 0:
            if not weighted:
                places = [p for p in range(len(pat) - 1) if pat[p] and pat[p + 1]]
                if places:
                    pat.insert(places[pick(len(places), rnd.flt())] + 1, 0)
                    rests -= 1
                    continue
                weighted = True
            runs = []
            p = 0
            while p < len(pat):
                if pat[p]:
                    p += 1
                    continue
                e = p
                while e < len(pat) and not pat[e]:
                    e += 1
                runs.append((p, F(4.0 / (e - p))))
                p = e
            at = 0
            if runs:
                total = 0.0
                for _, wt in runs:
                    total = F(total + wt)
                if total == 0:
                    at = runs[0][0]
                else:
                    target = F(rnd.flt() * total)
                    cum = 0.0
                    at = runs[-1][0]
                    for start, wt in runs:
                        cum = F(cum + wt)
                        if cum > target:
                            at = start
                            break
            pat.insert(at, 0)
            rests -= 1
    if shuffles > 0 and pat:
        v = rnd.int_between(0, 3)
        for _ in range(v):
            pat.insert(0, pat.pop())
        rest_cells = [p for p, c in enumerate(pat) if not c]
        for _ in range(shuffles if rest_cells else 0):
            done = False
            for _ in range(200):
                a = rest_cells[pick(len(rest_cells), rnd.flt())]
                b = rest_cells[pick(len(rest_cells), rnd.flt())]
                if abs(a - b) > 1:
                    lo, hi = min(a, b), max(a, b)
                    cell = pat.pop(lo)
                    pat.insert(hi - 1, cell)
                    done = True
                    break
            if not done:
                rnd.flt()
                rnd.flt()
    return pat


def modern(rnd, length, count, density, wide, sixteenths, shuffles):
    if length <= 0:
        return []
    value = 1 if sixteenths else 2
    if count == 0:
        n = 1
    elif count < 0:
        g = 16 if wide else 8
        n = int(F(F(float(g)) * F(F(F(density) * F(0.5)) + F(0.5))))
        n = max(1, min(g, n))
    else:
        n = count
    pat = modern_pattern(rnd, (length // 256) * 4, n, value, shuffles)
    notes = []
    t = 0
    i = 0
    while t < length:
        c = pat[i]
        if c:
            notes.append((t, 96 if c == 2 else 64, 1.0, i + 1))
            t += 128 if c == 2 else 64
        else:
            t += 64
        i = (i + 1) % len(pat)
    return notes


# ---- Weighted event placement ----

def place(rnd, count, length, flags, numerator):
    if count <= 0:
        return []
    beats = length // 256 if length >= 256 else 0
    d = count / beats if beats else float("inf")
    per = 1
    if d < 0.5:
        pass
    elif d < 1.5:
        if flags & 1:
            per = 2
        else:
            count = min(count, beats)
    elif d < 2.5:
        if flags & 2:
            per = 4
        elif flags & 1:
            per, count = 2, min(count, 2 * beats)
        else:
            count = min(count, beats)
    else:
        if flags & 4:
            per = 8
        elif flags & 2:
            per, count = 4, min(count, 4 * beats)
        elif flags & 1:
            per, count = 2, min(count, 2 * beats)
        else:
            count = min(count, beats)
    if count <= 0:
        return []
    if numerator == 3:
        beat_w = [0.8, 0.5, 0.4]
    elif numerator == 4:
        beat_w = [0.8, 0.5, 0.6, 0.5]
    else:
        beat_w = [0.8] + [0.5] * max(numerator - 1, 0)
    inner = {2: {1: 0.4}, 4: {1: 0.3, 2: 0.4, 3: 0.3},
             8: {1: 0.2, 2: 0.4, 3: 0.2, 4: 0.3, 5: 0.2, 6: 0.4, 7: 0.2}}
    slots = beats * per
    w = []
    beat = -1
    for i in range(slots):
        k = i % per
        if k == 0:
            beat = beat + 1 if beat + 1 < max(numerator, 1) else 0
        table = beat_w[beat % len(beat_w)] if k == 0 else inner[per][k]
        w.append(F(rnd.flt() * F(table)))
    if flags & 0x100 and slots:
        w[0] = 1.0
    out = []
    for _ in range(count):
        best = -1
        for i in range(slots):
            if w[i] > 0 and (best < 0 or w[i] > w[best]):
                best = i
        out.append(best * 256 // per if best >= 0 else 0)
        if best >= 0:
            w[best] = 0.0
    return sorted(out)


def run(argv):
    op = argv[0]
    rnd = Rnd(int(argv[1], 0), int(argv[2], 0))
    a = argv[3:]
    if op == "place":
        for p in place(rnd, int(a[0]), int(a[1]), int(a[2], 0), int(a[3])):
            print(p)
        return
    if op == "subdivision":
        notes = subdivision(rnd, int(a[0]), int(a[1]), int(a[2]))
    elif op == "probabilistic":
        notes = probabilistic(rnd, int(a[0]), int(a[1]), int(a[2]), int(a[3]), float(a[4]),
                              int(a[5]))
    elif op == "modern":
        notes = modern(rnd, int(a[0]), int(a[1]), float(a[2]), int(a[3]), int(a[4]), int(a[5]))
    else:
        raise SystemExit("unknown operation " + op)
    for pos, ln, vel, ident in notes:
        print("%d %d %08x %d" % (pos, ln, x.f32_bits(vel), ident))


def main(argv):
    if "--" not in argv:
        run(argv)
        return
    job = []
    for arg in argv + ["--"]:
        if arg != "--":
            job.append(arg)
            continue
        if job:
            run(job)
            print("==")
        job = []


if __name__ == "__main__":
    main(sys.argv[1:])
