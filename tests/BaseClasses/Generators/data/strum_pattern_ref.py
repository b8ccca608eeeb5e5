#!/usr/bin/env python3
"""Independent reference for the "Strum Pattern Generator": strums composed
from the pattern table and its successors, then the string and keyswitch
notes of one run with accents, on the seeded generator of
tests/UtilityKit/data/xoroshiro_ref.py. Float operations are rounded to
single precision as the engine computes them.

Usage:
    strum_pattern_ref.py S0 S1 A0 A1 MASK ROWS RHYTHM EDITS

S0 S1 seed the composing context (row 0), A0 A1 the accent context (row 1);
MASK is the string mask (row 0's user_int). ROWS is nine integers joined by
commas: hard, normal, soft velocity, mute keyswitch, soft-as-mute, use
non-mute keyswitch, non-mute keyswitch, use auto-mute, auto-mute length.
RHYTHM is "start:length,..." in list order. EDITS is "i:word:flags:delay,..."
(hex word and flags) replacing strum i after composing; "-" for none.

Output: one line "strum WORD FLAGS DELAY" (hex) per composed strum, then
"compose S0 S1" (the composing context's final words), then one line per
note after the edits, in the order of the sorted note list: "start length
level flags index" (flags hex, level as a signed byte).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32

# pattern: (strings played with action code 3, strum flags, successors)
PATTERNS = {
    0: ([], 0x04, []),
    1: ([0, 1], 1, [4, 6]),
    2: ([0, 1, 2], 1, [3, 4]),
    3: ([0, 1, 2, 3], 1, [5, 4, 6]),
    4: ([1, 2, 3, 4, 5], 1, [5, 3, 7, 8]),
    5: ([2, 3, 4, 5], 2, [3, 1, 7]),
    6: ([0, 1, 2, 3, 4, 5], 3, [1, 2, 8]),
    7: ([1, 2, 3, 5], 1, [5, 6]),
    8: ([3, 5], 1, [5]),
}
STARTS = [1, 2, 6]
FULL = 0x6318C63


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


def word_of(strings):
    w = 0
    for s in strings:
        w |= 3 << (5 * s)
    return w


def compose(rnd, count, mask):
    out = []
    pattern = STARTS[index_by_percent(3, rnd.flt())]
    for _ in range(count):
        strings, flags, succ = PATTERNS[pattern]
        w = word_of(strings) & ~mask & 0xFFFFFFFF
        if w == 0:
            w = FULL & ~mask & 0xFFFFFFFF
        out.append([w, flags, 3])
        pattern = succ[index_by_percent(len(succ), rnd.flt())]
    return out


def width(bits):
    bits &= 0x18
    return {0x18: 0.5, 0x08: 0.2, 0x10: 0.3}.get(bits, 0.0)


def accent_factor(rnd, bits):
    a = F(width(bits))
    lo = F(1.0 - a)
    hi = F(1.0 + a)
    return F(lo + F(rnd.flt() * F(hi - lo)))


def accented(v, f):
    p = F(float(v) * f)
    return max(10, min(127, int(p)))


def sbyte(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


def run(strums, rhythm, rows, accents):
    hard, normal, soft, mute_ks, soft_as_mute, use_nm, nm_ks, use_auto, auto = rows
    notes = []  # [start, length, level, flags, index]

    def keyswitch(start, note):
        notes.append([start, 64, 100, 0x8C800, sbyte(note)])

    slots = [None] * 6
    prev_muted = False
    for i, (start, length) in enumerate(rhythm):
        word, flags, delay = strums[min(i, len(strums) - 1)]
        played = not (flags & 0x04) and (not use_auto or length >= auto * 32)
        if played:
            if use_nm and (prev_muted or i == 0):
                keyswitch(start, nm_ks)
        elif not soft_as_mute:
            keyswitch(start, mute_ks)
        prev_muted = not played
        strum_accent = flags & 0x18
        f = accent_factor(accents, flags) if strum_accent else 1.0
        t = start
        for k in range(6):
            v = 5 - k if (flags & 3) == 2 else k
            field = (word >> (5 * v)) & 31
            a = field & 7
            if a != 0 and slots[v] is not None:
                slots[v][1] = t - slots[v][0]
                slots[v] = None
            vel = {2: soft, 3: normal, 4: hard}.get(a, -1)
            if strum_accent:
                vel = accented(vel, f)
            if field & 0x18:
                vel = accented(vel, accent_factor(accents, field))
            if soft_as_mute and not played:
                vel = soft
            if a >= 2:
                note = [t, 512, sbyte(vel), 0xA01, v - 6]
                notes.append(note)
                slots[v] = note
                t += delay
    if rhythm:
        end = rhythm[-1][0] + rhythm[-1][1]
        for note in slots:
            if note is not None:
                note[1] = end - note[0]
    # Sorted by start, then index (keyswitches, absolute, by their note),
    # only when the starts are out of order.
    if any(notes[i][0] < notes[i - 1][0] for i in range(1, len(notes))):
        notes.sort(key=lambda n: (n[0], n[4]))
    return notes


def main():
    a = sys.argv[1:]
    s0, s1, a0, a1, mask = (int(v, 0) for v in a[:5])
    rows = [int(v) for v in a[5].split(",")]
    rows = [rows[0] & 0xFF, rows[1] & 0xFF, rows[2] & 0xFF, rows[3] & 0xFF, rows[4],
            rows[5], rows[6] & 0xFF, rows[7], rows[8]]
    rhythm = [tuple(int(v) for v in item.split(":")) for item in a[6].split(",") if item]
    compose_rnd = Rnd(s0, s1)
    strums = compose(compose_rnd, len(rhythm), mask & 0xFFFFFFFF)
    for w, fl, d in strums:
        print("strum %x %x %d" % (w, fl, d))
    print("compose %016x %016x" % tuple(compose_rnd.state))
    if a[7] != "-":
        for item in a[7].split(","):
            i, w, fl, d = item.split(":")
            strums[int(i)] = [int(w, 16), int(fl, 16), int(d)]
    for n in run(strums, rhythm, rows, Rnd(a0, a1)):
        print("%d %d %d %x %d" % tuple(n))


main()
