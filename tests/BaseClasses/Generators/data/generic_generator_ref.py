#!/usr/bin/env python3
"""Independent reference for the "Generic Generator": the events made from a
rhythm, its three steps (repetitions, polyphony, notes) and the notes written
from them, on the seeded generator of tests/UtilityKit/data/xoroshiro_ref.py.
Every float operation is rounded to single precision as the engine computes
it.

Usage:
    generic_generator_ref.py S0 S1 USAGE PARTIAL MASK LAST SECONDLAST CHORDSIZE \
        CHORDTEXT OTHERTEXT RHYTHM

USAGE, PARTIAL, LAST and SECONDLAST are row values in percent, MASK the
allowed partial polyphony bits, CHORDSIZE the chord's note count. The texts
are allowed-note lists of the forms "#n", "(#n)" and roman degrees. RHYTHM is
"start:length:level,..." in list order (empty for no notes).

Output: one line per written note, "start length level flags index steps
semitones octave" (flags in hex), then "state S0 S1", the generator's words
after the three steps.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

F = x.f32
MAX_NOTES = 128
ROMAN = {"I": 1, "V": 5, "X": 10}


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


def roman_value(text):
    total = 0
    for i, ch in enumerate(text):
        v = ROMAN[ch]
        if i + 1 < len(text) and ROMAN[text[i + 1]] > v:
            total -= v
        else:
            total += v
    return total


def parse_entries(text):
    """(flags, index, steps, semitones, octave) per item."""
    out = []
    for item in text.split(","):
        item = item.strip()
        if not item:
            continue
        if item.startswith("(#") and item.endswith(")"):
            out.append([0x301, int(item[2:-1]) - 1, 0, 0, 0])
        elif item.startswith("#"):
            out.append([0x201, int(item[1:]) - 1, 0, 0, 0])
        else:
            out.append([0x2, roman_value(item) - 1, 0, 0, 0])
    if not out:
        out.append([0x201, 0, 0, 0, 0])
    return out


class Event:
    def __init__(self, position, length, stress):
        self.position = position
        self.length = length
        self.stress = stress
        self.repetition = 0
        self.polyphony = -2
        self.random_value = 0.0
        self.notes = []


def assign_repetitions(rnd, ev, last, second_last):
    n = len(ev)
    if n > 2:
        k = int(F(F(second_last * F(float(n - 2))) + F(0.5)))
        for _ in range(k):
            r = rnd.flt()
            i = index_by_percent(n - 2, r) + 2
            target = None
            if ev[i].repetition != -2:
                target = i
            else:
                for j in range(i + 1, n):
                    if ev[j].repetition != -2:
                        target = j
                        break
                if target is None:
                    for j in range(n - 1, 1, -1):
                        if ev[j].repetition != -2:
                            target = j
                            break
            if target is not None:
                ev[target].repetition = -2
    if n > 1:
        k = int(F(F(last * F(float(n - 1))) + F(0.5)))
        for _ in range(k):
            rnd.flt()
            r = rnd.flt()
            i = index_by_percent(n - 1, r) + 1
            target = None
            if ev[i].repetition == 0:
                target = i
            else:
                for j in range(i + 1, n):
                    if ev[j].repetition == 0:
                        target = j
                        break
                if target is None:
                    for j in range(n - 1, 0, -1):
                        if ev[j].repetition == 0:
                            target = j
                            break
            if target is not None:
                ev[target].repetition = -1


def biggest(ev):
    best = -1
    for i, e in enumerate(ev):
        if e.random_value > -1 and (best < 0 or e.random_value > ev[best].random_value):
            best = i
    return best


def partial(rnd, mask):
    mask &= 15
    fixed = {0: 1, 1: 1, 2: 2, 4: 3, 8: 4}
    if mask in fixed:
        return fixed[mask]
    r = rnd.flt()
    a = int(F(r * F(1.99)))
    b = int(F(r * F(2.99)))
    if mask == 3:
        return a + 1
    if mask == 5:
        return a * 2 + 1
    if mask == 6:
        return a + 2
    if mask == 7:
        return b + 1
    if mask == 9:
        return a * 3 + 1
    if mask == 10:
        return a * 2 + 2
    if mask == 11:
        return 4 if b == 2 else b + 1
    if mask == 12:
        return a + 3
    if mask == 13:
        return 1 if b == 0 else b + 2
    if mask == 14:
        return b + 2
    return int(F(r * F(3.99))) + 1


def assign_polyphony(rnd, ev, full, other, allowed, chord_size):
    o = sum(1 for e in ev if e.repetition == 0)
    f = int(F(F(F(float(o)) * full) + F(0.5)))
    q = int(F(F(F(float(o)) * other) + F(0.5)))
    if f + q > o:
        q = o - f
    for e in ev:
        e.random_value = rnd.flt()
        if e.stress == -1:
            e.random_value = F(e.random_value + F(0.3))
    for count, poly in ((f, 100), (q, 0)):
        for _ in range(count):
            while True:
                i = biggest(ev)
                if i < 0:
                    i = 0
                    break
                if ev[i].repetition != 0:
                    ev[i].random_value = -1.0
                    continue
                break
            ev[i].polyphony = poly
            ev[i].random_value = -1.0
    for e in ev:
        if e.repetition == 0 and e.polyphony == -2:
            e.polyphony = min(partial(rnd, allowed), chord_size)


def assign_notes(rnd, ev, chord, other, chord_size):
    limit = chord_size if chord_size < 13 else 3
    for e in ev:
        if e.repetition != 0:
            continue
        if e.polyphony == 100:
            for entry in chord:
                if len(e.notes) < MAX_NOTES:
                    e.notes.append([entry[0] | 0x800] + entry[1:])
        elif 1 <= e.polyphony <= 99:
            values = [rnd.flt() for _ in chord]
            taken = 0
            while taken < e.polyphony:
                best = -1
                for k, v in enumerate(values):
                    if v > 0 and (best < 0 or v > values[best]):
                        best = k
                if best < 0:
                    break
                values[best] = -1.0
                entry = chord[best]
                if entry[0] & 0x100 and entry[1] >= limit:
                    continue
                e.notes.append([entry[0] | 0x800] + entry[1:])
                taken += 1
        elif e.polyphony == 0 and not e.notes:
            r = rnd.flt()
            if r < 0:
                k = 0
            elif r > 0.999:
                k = len(other) - 1
            else:
                k = int(F(r * F(float(len(other)))))
            e.notes.append(list(other[k]))


def main(argv):
    s0, s1 = int(argv[0], 0), int(argv[1], 0)
    usage, part, mask, last, second = (F(float(v)) for v in argv[2:7])
    chord_size = int(argv[7])
    chord = parse_entries(argv[8])
    other = parse_entries(argv[9])
    ev = []
    previous = None
    for item in argv[10].split(",") if argv[10] else []:
        start, length, level = (int(v) for v in item.split(":"))
        if previous is not None and start == previous:
            continue
        previous = start
        ev.append(Event(start, length, level))

    rnd = Rnd(s0, s1)
    assign_repetitions(rnd, ev, F(last / F(100.0)), F(second / F(100.0)))
    share = F(usage / F(100.0))
    full = F(F(F(1.0) - F(part / F(100.0))) * share)
    assign_polyphony(rnd, ev, full, F(F(1.0) - share), int(mask), chord_size)
    assign_notes(rnd, ev, chord, other, chord_size)

    for i, e in enumerate(ev):
        src = i
        while ev[src].repetition in (-1, -2):
            src += ev[src].repetition
        for note in ev[src].notes:
            print("%d %d %d %x %d %d %d %d" % (e.position, e.length, e.stress, note[0] | 0x800,
                                               note[1], note[2], note[3], note[4]))
    print("state %016x %016x" % (rnd.state[0], rnd.state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
