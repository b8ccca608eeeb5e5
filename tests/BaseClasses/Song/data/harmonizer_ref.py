#!/usr/bin/env python3
"""Independent reference of the harmonizer's 18th-century rules (method 0)
on the tests' xoroshiro128+ reference (tests/UtilityKit/data/xoroshiro_ref.py).

  harmonizer_ref.py CASES_JSON

CASES_JSON is a file holding a list of cases, each an object with "s0", "s1"
(the generator's state words), "major" (true when the scale's name holds
"Major"), "offsets" (the scale's semitones above C), "flags", "substitution",
"extensions" and "notes": one entry per section, the MIDI note of its only
melody note, or null for a section without notes.

For each case: one line per section, "DEGREE SEVENTH" (0-based degree, 1
when a seventh is added) or "-" for a section without a chord, then
"gen S0 S1" with the generator's final state, then "end".
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as xr  # noqa: E402

MASK64 = (1 << 64) - 1
f32 = xr.f32


class Rng:
    def __init__(self, s0, s1):
        self.state = [s0 & MASK64, s1 & MASK64]

    def unit(self):
        return xr.float_draw(xr.step(self.state))


class Acc:
    """A probability accumulator; all arithmetic in single precision."""

    def __init__(self, amount):
        self.x = f32(f32(amount) * f32(0.25))
        self.step = self.x

    def test(self, rng):
        if self.x >= 1.0:
            self.x = f32(self.x - 1.0)
            return True
        r = rng.unit()
        if self.x > r:
            self.x = f32(self.x - 1.0)
            return True
        self.x = f32(self.x + self.step)
        return False


I, II, III, IV, V, VI, VII = range(7)


def harmonize(case):
    rng = Rng(case["s0"], case["s1"])
    major = case["major"]
    offsets = case["offsets"]
    flags = case["flags"]
    subst = case["substitution"]
    a = Acc(subst)
    b = Acc(case["extensions"])
    notes = case["notes"]
    n = len(notes)
    prev = None
    out = []

    def substitute(avoid):
        return subst != 0 and prev is not None and prev != avoid and a.test(rng)

    def after(when):
        if subst != 0 and prev == when:
            a.x = f32(a.x - 1.0)
            return True
        return False

    def draw_pair(x, y):
        # r < 0.5: y after x, else x; r >= 0.5: x after y, else y.
        r = rng.unit()
        if r < 0.5:
            return y if prev == x else x
        return x if prev == y else y

    for i, note in enumerate(notes):
        if note is None:
            out.append("-")
            continue
        first, last = i == 0, i == n - 1
        second_last, third_last = i == n - 2, i == n - 3
        end = flags & (0x80 | 0x200 | 0x400)
        ivi, iivi = flags & 0x200, flags & 0x400
        pc = note % 12
        d = offsets.index(pc) if pc in offsets else None
        seventh = False
        if d is None:
            deg = prev if prev is not None else I
        elif d == 0:
            if flags & 0x1 and first:
                deg = I
            elif end and last:
                deg = I
            elif ivi and third_last:
                deg = I
            elif substitute(VI):
                deg = VI
            else:
                deg = draw_pair(I, IV)
        elif d == 1:
            if (ivi or iivi) and second_last:
                deg = V
            elif iivi and third_last:
                deg = II
            elif substitute(II):
                deg = II
            elif after(V):
                deg = II
            else:
                deg = V
        elif d == 2:
            sub = III if major else VI
            if end and last:
                deg = I
            elif ivi and third_last:
                deg = I
            elif substitute(sub):
                deg = sub
            elif after(I):
                deg = sub
            else:
                deg = I
        elif d == 3 or (d == 5 and major):
            if iivi and third_last:
                deg = II
            elif substitute(II):
                deg = II
            elif after(IV):
                deg = II
            else:
                deg = IV
        elif d == 4:
            deg = None
            skip = False
            if first and flags & 0x1:
                deg = I
            elif first and flags & 0x2:
                deg = V
            elif first and flags & 0x4:
                skip = True
            if deg is None and not skip:
                if end and last:
                    deg = I
                elif (ivi or iivi) and second_last:
                    deg = V
                elif ivi and third_last:
                    deg = I
                elif major and substitute(III):
                    deg = III
            if deg is None:
                deg = draw_pair(I, V)
        elif d == 5:
            if iivi and third_last:
                deg = II
            elif substitute(VI):
                deg = VI
            elif after(IV):
                deg = VI
            else:
                deg = IV
        else:  # d == 6
            if major or ((ivi or iivi) and second_last):
                deg, seventh = V, b.test(rng)
            elif substitute(II):
                deg = II
            elif after(V):
                deg = II
            else:
                deg, seventh = V, b.test(rng)
        prev = deg
        out.append("%d %d" % (deg, 1 if seventh else 0))
    out.append("gen %d %d" % (rng.state[0], rng.state[1]))
    out.append("end")
    return out


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for case in cases:
        print("\n".join(harmonize(case)))


if __name__ == "__main__":
    main()
