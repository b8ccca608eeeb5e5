#!/usr/bin/env python3
"""Independent reference for the combined rhythm generator's pick, written
from its description on the seeded generator of
tests/UtilityKit/data/xoroshiro_ref.py: rows from presets or time
signatures (built at a previous length of 0), combined by the rhythm and
accent operators, weights mapped by the expectedness, then the weighted
draw of the note count. Every float operation is rounded to single
precision as the engine computes it.

Usage:
    super_rhythm_ref.py S0 S1 LENGTH COUNT EXPECTEDNESS ROW0 [OP ACCENT ROW]...

A row is a preset name or "sig:N/D:A" (a signature, A 1 for accents).
Output: one line per note, "start length level weight" with the weight as
its single-precision bits in hex.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32

# name, cycle, steps (position, weight in percent, velocity level)
PRESETS = [
    ("1/4", 256, [(0, 80, 120)]),
    ("1/4 accented in 4/4", 1024, [(0, 80, 120), (256, 80, 100), (512, 80, 100), (768, 80, 100)]),
    ("1/4 accented in 3/4", 768, [(0, 80, 120), (256, 80, 100), (512, 80, 100)]),
    ("1/4 and 1/8", 256, [(0, 80, 120), (128, 50, 100)]),
    ("1/4 and 1/8 accented in 4/4", 1024, [(0, 80, 120), (128, 50, 90), (256, 80, 100), (384, 50, 90), (512, 80, 100), (640, 50, 90), (768, 80, 100), (896, 50, 90)]),
    ("1/4 and 1/8 accented in 3/4", 768, [(0, 80, 120), (128, 50, 90), (256, 80, 100), (384, 50, 90), (512, 80, 100), (640, 50, 90)]),
    ("1/4 and 1/8 accented in 2/4", 512, [(0, 80, 120), (128, 50, 100), (256, 80, 100), (384, 50, 100)]),
    ("1/4 and 1/8 and 1/16", 256, [(0, 80, 120), (64, 20, 90), (128, 50, 100), (192, 20, 90)]),
    ("1/4 and 1/8 and 1/16 accented in 4/4", 1024, [(0, 80, 120), (64, 20, 80), (128, 50, 90), (192, 20, 80), (256, 80, 100), (320, 20, 80), (384, 50, 90), (448, 20, 80), (512, 80, 100), (576, 20, 80), (640, 50, 90), (704, 20, 80), (768, 80, 100), (832, 20, 80), (896, 50, 90), (960, 20, 80)]),
    ("1/4 and 1/8 and 1/16 accented in 3/4", 768, [(0, 80, 120), (64, 20, 80), (128, 50, 90), (192, 20, 80), (256, 80, 100), (320, 20, 80), (384, 50, 90), (448, 20, 80), (512, 80, 100), (576, 20, 80), (640, 50, 90), (704, 20, 80)]),
    ("1/8", 128, [(0, 80, 120)]),
    ("1/8 and 1/16", 128, [(0, 80, 120), (64, 50, 100)]),
    ("1/8 accented in 4/8", 512, [(0, 80, 120), (128, 50, 100), (256, 50, 100), (384, 50, 100)]),
    ("1/8 accented in 3/8", 384, [(0, 80, 120), (128, 50, 100), (256, 50, 100)]),
    ("1/16", 64, [(0, 80, 120)]),
    ("1/16 accented in 4/16", 256, [(0, 80, 120), (64, 50, 100), (128, 50, 100), (192, 50, 100)]),
    ("1/16 accented in 3/16", 192, [(0, 80, 120), (64, 50, 100), (128, 50, 100)]),
    ("1/4T", 512, [(0, 80, 120), (170, 80, 120), (340, 80, 120)]),
    ("1/4T accented in 2/4", 512, [(0, 80, 120), (170, 80, 100), (340, 80, 100)]),
    ("1/8T", 256, [(0, 80, 120), (85, 80, 120), (170, 80, 120)]),
    ("1/8T accented in 1/4", 256, [(0, 80, 120), (85, 80, 100), (170, 80, 100)]),
    ("1/16T", 128, [(0, 80, 120), (42, 80, 120), (84, 80, 120)]),
    ("1/16T accented in 1/8", 128, [(0, 80, 120), (42, 80, 100), (84, 80, 100)]),
    ("4 in 3/4", 768, [(0, 80, 120), (192, 80, 120), (384, 80, 120), (576, 80, 120)]),
    ("5 in 3/4", 768, [(0, 80, 120), (153, 80, 120), (307, 80, 120), (460, 80, 120), (614, 80, 120)]),
    ("7 in 3/4", 768, [(0, 80, 120), (109, 80, 120), (219, 80, 120), (329, 80, 120), (438, 80, 120), (548, 80, 120), (658, 80, 120)]),
    ("8 in 3/4", 768, [(0, 80, 120), (96, 80, 120), (192, 80, 120), (288, 80, 120), (384, 80, 120), (480, 80, 120), (576, 80, 120), (672, 80, 120)]),
    ("3 in 4/4", 1024, [(0, 80, 120), (341, 80, 120), (682, 80, 120)]),
    ("5 in 4/4", 1024, [(0, 80, 120), (204, 80, 120), (409, 80, 120), (614, 80, 120), (819, 80, 120)]),
    ("7 in 4/4", 1024, [(0, 80, 120), (146, 80, 120), (292, 80, 120), (438, 80, 120), (585, 80, 120), (731, 80, 120), (877, 80, 120)]),
    ("9 in 4/4", 1024, [(0, 80, 120), (113, 80, 120), (227, 80, 120), (341, 80, 120), (455, 80, 120), (568, 80, 120), (682, 80, 120), (796, 80, 120), (910, 80, 120)]),
    ("10 in 4/4", 1024, [(0, 80, 120), (102, 80, 120), (204, 80, 120), (307, 80, 120), (409, 80, 120), (512, 80, 120), (614, 80, 120), (716, 80, 120), (819, 80, 120), (921, 80, 120)]),
    ("11 in 4/4", 1024, [(0, 80, 120), (93, 80, 120), (186, 80, 120), (279, 80, 120), (372, 80, 120), (465, 80, 120), (558, 80, 120), (651, 80, 120), (744, 80, 120), (837, 80, 120), (930, 80, 120)]),
]


def level8(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


def note(start, length, level, weight):
    return {"start": start, "length": length, "level": level, "weight": F(weight)}


def preset_row(name, length):
    entry = next((p for p in PRESETS if p[0] == name), PRESETS[0])
    _, cycle, steps = entry
    notes = []
    offset = 0
    while True:
        for position, weight, level in steps:
            start = position + offset
            if start >= length:
                if notes:
                    notes[-1]["length"] = length - notes[-1]["start"]
                return notes
            if notes:
                notes[-1]["length"] = start - notes[-1]["start"]
            w = 1.0 if start == 0 else F(F(weight) * F(0.01))
            notes.append(note(start, 0, level, w))
        offset += cycle


def signature_row(numerator, denominator, accents, length):
    regular = 1 <= numerator <= 16 and denominator in (1, 2, 4, 8, 16)
    beat = 1024 // denominator if regular else 256
    accents = accents and beat == 256
    group = numerator
    if numerator >= 6:
        for d in (4, 3, 5, 7):
            if numerator % d == 0:
                group = d
                break
    bar = []
    off_beat = F(F(20.0) * F(0.01))
    for k in range(max(group, 0)):
        if accents:
            bar.append(note(256 * k, 128, 120 if k == 0 else 100, 1.0 if k == 0 else 0.5))
            bar.append(note(256 * k + 128, 128, 90, off_beat))
        else:
            bar.append(note(k * beat, beat, 120 if k == 0 else 100, 1.0 if k == 0 else 0.5))
    period = group * (256 if accents else beat)
    notes = [dict(n) for n in bar if n["start"] < length]
    # The beginning repeats whole notes, cut at the rhythm's end.
    if 0 < period < length:
        first = list(notes)
        offset = period
        done = False
        while offset < length and not done:
            for n in first:
                start = n["start"] + offset
                if start >= length:
                    done = True
                    break
                copy = dict(n)
                copy["start"] = start
                copy["length"] = min(n["length"], length - start)
                notes.append(copy)
            offset += period
    return notes


def build_row(description, length):
    if description.startswith("sig:"):
        _, sig, acc = description.split(":")
        num, den = (int(v) for v in sig.split("/"))
        return signature_row(num, den, acc == "1", length)
    return preset_row(description, length)


def first_at(notes, start):
    for i, n in enumerate(notes):
        if n["start"] == start:
            return i
    return -1


def combine(a, b, accent):
    if accent == 0:
        return max(a, b)
    if accent == 1:
        return level8((a + b) >> 1)
    if accent == 2:
        return min(a, b)
    return a


def apply_operator(result, row, op, accent):
    in_result = [first_at(result, n["start"]) for n in row]
    in_row = [first_at(row, n["start"]) for n in result]
    added = []
    keep = [True] * len(result)
    if op == 1:
        for n, partner in zip(row, in_result):
            if partner < 0:
                added.append(dict(n))
            else:
                result[partner]["level"] = combine(result[partner]["level"], n["level"], accent)
    elif op in (2, 4):
        keep = [p < 0 for p in in_row]
        if op == 4:
            added = [dict(n) for n, p in zip(row, in_result) if p < 0]
    elif op == 3:
        keep = [p >= 0 for p in in_row]
    out = [n for n, k in zip(result, keep) if k]
    out += added
    # Python's sort is stable: among equal starts the result's notes stay
    # first, as ordered insertion puts new notes after them.
    out.sort(key=lambda n: n["start"])
    return out


def map_expectedness(w, e, m):
    if e == F(0.5):
        return w
    if e > 0.5:
        d = F(e - F(0.5))
        if w >= m:
            y = F(w + F(F(F(2.0) * d) * F(F(1.0) - w)))
        else:
            y = F(w * F(F(1.0) - F(F(2.0) * d)))
    elif e >= 0.25:
        y = F(m + F(F(F(w - m) * F(4.0)) * F(e - F(0.25))))
    else:
        if w >= m:
            y = F(F(F(4.0) * e) * m)
        else:
            y = F(F(1.0) - F(F(F(4.0) * e) * F(F(1.0) - m)))
    return F(0.01) if y < F(0.01) else y


def draw_between(state, top):
    f = x.float_draw(x.step(state))
    return F(0.0 + F(f * F(top - 0.0)))


def generate(s0, s1, length, count, expectedness, rows, ops):
    state = [s0 & x.MASK64, s1 & x.MASK64]
    result = [dict(n) for n in rows[0]]
    for (op, accent), row in zip(ops, rows[1:]):
        if op != 0:
            result = apply_operator(result, row, op, accent)
    result.sort(key=lambda n: n["start"])
    result = [n for n in result if n["start"] < length]
    if expectedness != F(0.5) and result:
        total = F(0.0)
        for n in result:
            total = F(total + n["weight"])
        mean = F(total / F(len(result)))
        for n in result:
            n["weight"] = map_expectedness(n["weight"], expectedness, mean)

    budget = count
    if budget >= len(result) or budget == 0:
        budget = len(result)
    out = []
    if not result:
        return [note(0, length, 100, 1.0)]
    if result[0]["weight"] >= 1.0 and budget > 0:
        out.append(dict(result[0]))
        result[0]["weight"] = 0.0
        budget -= 1
    certain = F(0.0)
    weighted = F(0.0)
    for n in result:
        if n["weight"] >= 1.0:
            certain = F(certain + n["weight"])
        else:
            weighted = F(weighted + n["weight"])

    def pick(r, certain_only):
        total = F(0.0)
        for i, n in enumerate(result):
            if certain_only and not n["weight"] >= 1.0:
                continue
            total = F(total + n["weight"])
            if total > r:
                return i
        return -1

    stopped = False
    while certain > 0.0 and budget > 0:
        r = draw_between(state, certain)
        budget -= 1
        i = pick(r, True)
        if i < 0:
            stopped = True
            break
        out.append(dict(result[i]))
        certain = F(certain - result[i]["weight"])
        result[i]["weight"] = 0.0
    while not stopped and budget > 0:
        r = draw_between(state, weighted)
        budget -= 1
        i = pick(r, False)
        if i < 0:
            break
        out.append(dict(result[i]))
        weighted = F(weighted - result[i]["weight"])
        result[i]["weight"] = 0.0
        if weighted < 0.0:
            break
    out.sort(key=lambda n: n["start"])
    for i, n in enumerate(out):
        n["length"] = (out[i + 1]["start"] if i + 1 < len(out) else length) - n["start"]
    return out


def main(argv):
    if len(argv) < 7 or (len(argv) - 7) % 3 != 0:
        print(__doc__)
        return 2
    s0, s1 = int(argv[1], 0), int(argv[2], 0)
    length, count = int(argv[3]), int(argv[4])
    expectedness = F(float(argv[5]))
    specs = [argv[6]]
    ops = []
    for k in range(7, len(argv), 3):
        ops.append((int(argv[k]), int(argv[k + 1])))
        specs.append(argv[k + 2])
    rows = [build_row(s, length) for s in specs]
    for n in generate(s0, s1, length, count, expectedness, rows, ops):
        print("%d %d %d %08x" % (n["start"], n["length"], n["level"], x.f32_bits(n["weight"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
