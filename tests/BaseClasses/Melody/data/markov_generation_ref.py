#!/usr/bin/env python3
"""Independent reference of the Markov model's generation, on the tests'
xoroshiro128+ reference (tests/UtilityKit/data/xoroshiro_ref.py), with the C
library's powf called through ctypes and every float operation rounded to
single precision.

  markov_generation_ref.py MODEL_JSON...

Each MODEL_JSON (a file; the outputs of several are separated by a line
"====") holds the learnt model and what the generation starts
from:
  "notes": [{"note", "adjust", "velocity", "length", "distance",
             "group_length", "start", "sub_notes": null or
             [{"note", "adjust", "velocity", "length", "distance"}]}],
  "scale", "base_note", "rnd": [S0, S1], "last_velocity", "length" (the
  phrase length), and the settings "longest_chain", "chord_notes_option",
  "expectedness", "lowest_note", "highest_note", "biggest_jump_allowed",
  "allow_repetition", "velocity_equalization", "velocity_rise",
  "velocity_fall", "matching_scale_note_priority",
  "matching_rhythm_priority", "matching_movement_priority", "structure".

Runs the opening note, the generation to the length and the rendering, as
the generator's work function does, and prints:
  "open S0 S1"                      the state after the opening note
  "step CHOICE S0 S1 TIME CHAIN SPAN"  per step, after it
  "out NOTE ADJUST VELOCITY LENGTH DISTANCE"  the output notes (steps)
  "event START LENGTH PITCH LEVEL"  the rendered notes by start and pitch
  "phrase LENGTH"
  "rnd S0 S1", "start_rnd S0 S1", "first_choice C", "chain C", "time T",
  "span_end S", "last_velocity V", "decisions D...", "units U0 .. U15".
"""
import copy
import ctypes
import ctypes.util
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as xr  # noqa: E402

MASK64 = (1 << 64) - 1
f32 = xr.f32

_libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
_libm.powf.restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def powf(x, y):
    return f32(_libm.powf(x, y))


def int8(x):
    x &= 0xFF
    return x - 0x100 if x & 0x80 else x


def int16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def crem(a, b):
    # Remainder of a truncating division, as C gives it.
    r = abs(a) % abs(b)
    return -r if a < 0 else r


class Rng:
    def __init__(self, s0, s1):
        self.state = [s0 & MASK64, s1 & MASK64]

    def int_between(self, a, b):
        return xr.int_between(xr.step(self.state), a, b)


class Note:
    def __init__(self, d):
        self.note = d["note"]
        self.adjust = d.get("adjust", 0)
        self.velocity = d.get("velocity", 100)
        self.length = d["length"]
        self.distance = d["distance"]
        self.group_length = d.get("group_length", 0)
        self.start = d.get("start", 0)
        subs = d.get("sub_notes")
        self.sub_notes = None if subs is None else [Note(s) for s in subs]


def parse_structure(text):
    """Units (letter, numerator, denominator); at most 15."""
    units = []
    i = 0
    while i < len(text) and len(units) < 15:
        c = text[i]
        i += 1
        if "A" <= c <= "Z":
            letter = ord(c) - 65
        elif "a" <= c <= "z":
            letter = ord(c) - 97
        else:
            letter = 0
        if i < len(text) and text[i] == ":":
            i += 1
        if i < len(text) and text[i] == " ":
            num, den = 4, 4
            i += 1
        else:
            j = i
            while j < len(text) and text[j].isdigit():
                j += 1
            num = int(text[i:j]) if j > i else 0
            i = j
            den = 4
            if i < len(text) and text[i] == "/":
                i += 1
                j = i
                while j < len(text) and text[j].isdigit():
                    j += 1
                den = int(text[i:j]) if j > i else 0
                i = j
            if i < len(text):
                i += 1
            num &= 0xFF
            den &= 0xFF
            if num == 0:
                num = 4
        for u in units:
            if u[0] == letter:
                num, den = u[1], u[2]
                break
        units.append((letter, num, den))
    return units


def unit_length(num, den):
    if den == 1:
        return num * 1024
    if den == 2:
        return num * 512
    if den in (0, 4):
        return num * 256
    if den == 3:
        return num * 1024 // 3
    return ((num * 256) & 0xFFFF) // (den // 4)


class Model:
    def __init__(self, given):
        self.notes = [Note(n) for n in given["notes"]]
        self.scale = given["scale"]
        self.base = given["base_note"]
        self.rng = Rng(*given["rnd"])
        self.last_velocity = given.get("last_velocity", -1)
        s = given
        self.longest_chain = s["longest_chain"]
        self.chord_notes_option = s["chord_notes_option"]
        self.expectedness = f32(s["expectedness"])
        self.lo = s["lowest_note"]
        self.hi = s["highest_note"]
        self.biggest_jump = s["biggest_jump_allowed"]
        self.allow_repetition = s["allow_repetition"]
        self.velocity_equalization = s["velocity_equalization"]
        self.rise = s["velocity_rise"]
        self.fall = s["velocity_fall"]
        self.p_scale = f32(s["matching_scale_note_priority"])
        self.p_rhythm = f32(s["matching_rhythm_priority"])
        self.p_movement = f32(s["matching_movement_priority"])
        self.pattern = parse_structure(s.get("structure", ""))
        self.time = 0
        self.span_end = 0
        self.chain = 0
        self.first_choice = -1
        self.decisions = []
        self.start_rnd = [0, 0]
        self.lines = []

    # ---- helpers ----

    def pitch(self, step, adjust):
        n = len(self.scale)
        shifted = step + 50 * n
        q = shifted // n - 50
        d = shifted - (shifted // n) * n
        return self.base + 12 * q + self.scale[d] + adjust

    def inside(self, p):
        if self.lo == self.hi:
            return p == self.lo
        return self.lo <= p < self.hi

    @staticmethod
    def similarity(a, b):
        if a == b:
            return f32(1.0)
        if a == 0 or b == 0:
            return f32(0.0)
        r = f32(f32(f32(float(max(a, b))) / f32(float(min(a, b)))) - 1.0)
        return f32(1.0 - r) if r < f32(0.2) else f32(0.0)

    @staticmethod
    def compare_movements(a, b):
        w = [f32(0.8), f32(0.6), f32(0.5), f32(0.4)]
        total = f32(0.0)
        for k in range(4):
            x, y = a[k], b[k]
            if x == 127 or y == 127 or (x < 0 < y) or (y < 0 < x):
                break
            total = f32(total + f32(w[k] * powf(1.8, -float(abs(x - y)))))
        return total

    def note_at(self, i):
        return self.notes[max(0, min(i, len(self.notes) - 1))]

    # ---- one candidate ----

    def evaluate(self, i, out):
        g = {"index": i, "exclusion": f32(0.0), "range": f32(0.0)}
        o = out[-1]
        s = self.note_at(i)
        s1 = self.note_at(i + 1)
        g["rhythm"] = f32(f32(self.similarity(o.length, s.length) +
                              self.similarity(o.distance, s.distance)) * f32(0.5))
        g["same_step"] = f32(1.0) if s.note == o.note else f32(0.0)
        S = len(self.scale)
        g["same_degree"] = f32(1.0) if crem(s.note, S) == crem(o.note, S) else f32(0.0)
        mov = [127] * 4
        for k in range(4):
            if i - 1 - k < 0:
                break
            mov[k] = int8(s.note - self.notes[i - 1 - k].note)
        own = [127] * 4
        last = len(out) - 1
        for k in range(4):
            if last - 1 - k < 0:
                break
            own[k] = int8(o.note - out[last - 1 - k].note)
        g["movement"] = self.compare_movements(own, mov)
        c = int16(s1.note + o.note - s.note)
        P = self.pitch(c, s1.adjust)
        Q = self.pitch(o.note, o.adjust)
        if self.inside(P):
            leap = -100.0
        elif (P < self.lo and s1.note < s.note) or (P > self.hi and s1.note >= s.note):
            g["range"] = f32(-6.0)
            leap = -106.0
        else:
            g["range"] = f32(-1.0)
            leap = -101.0
        if abs(P - Q) > self.biggest_jump:
            g["range"] = f32(leap)
        for t in (s1.sub_notes or []):
            if not self.inside(P + t.note):
                g["range"] = f32(g["range"] - 1.0)
        weights = [None, f32(0.9), f32(0.7), f32(0.5)]
        lsum = f32(0.0)
        dsum = f32(0.0)
        for k in (1, 2, 3):
            if not (i >= k and len(out) > k):
                break
            x = out[last - k]
            y = self.notes[i - k]
            lsum = f32(lsum + f32(weights[k] * self.similarity(x.length, y.length)))
            dsum = f32(dsum + f32(weights[k] * self.similarity(x.distance, y.distance)))
        g["history"] = f32(f32(lsum + dsum) * f32(0.5))
        return g

    def score(self, g):
        v = f32(0.0 + g["rhythm"])
        v = f32(v + f32(g["history"] * self.p_rhythm))
        v = f32(v + f32(g["movement"] * self.p_movement))
        v = f32(v + f32(g["same_degree"] * self.p_scale))
        v = f32(v + f32(g["same_step"] * self.same_step_weight))
        v = f32(v + g["range"])
        g["goodness"] = f32(v + g["exclusion"])

    def candidates(self, out):
        return [self.evaluate(i, out) for i in range(len(self.notes) - 1)]

    # ---- inserting ----

    def insert(self, index, previous):
        n = len(self.notes)
        j = min(max(index, -1) + 1, n - 1)
        learnt = self.notes[j]
        note = copy.deepcopy(learnt)
        if previous:
            note.note = int16(note.note + previous[-1].note - self.note_at(max(index, 0)).note)
        if self.velocity_equalization and self.last_velocity >= 0:
            v = note.velocity
            v = max(v, self.last_velocity - self.fall)
            v = min(v, self.last_velocity + self.rise)
            note.velocity = int8(v)
        if learnt.sub_notes is not None and self.span_end == 0:
            self.span_end = self.time + note.group_length
        self.last_velocity = note.velocity
        self.time += note.distance
        return note

    # ---- the generation ----

    def reset(self):
        self.decisions = []
        self.chain = 0
        self.last_velocity = -1
        self.span_end = 0
        self.time = 0
        self.first_choice = -1
        self.durations = [-1] * 16
        self.first_decision = [0] * 16
        self.replay_position = 0
        self.unit_index = 0
        self.unit_start = 0
        mp = self.p_scale
        self.same_step_weight = f32(2.0 * f32(mp - 0.5)) if mp >= 0.5 else f32(0.0)

    def begin(self):
        n = len(self.notes)
        m = 3 * n // 4
        r = self.rng.int_between(0, m)
        beats = [i for i in range(min(m, n)) if self.notes[i].start % 256 == 0]
        if beats:
            k = self.rng.int_between(0, len(beats) - 1)
            k = max(0, min(k, len(beats) - 1))
            r = beats[k]
        return [self.insert(r - 1, None)]

    def step(self, out):
        if not self.decisions:
            self.start_rnd = list(self.rng.state)
        replay = None
        pat = self.pattern
        if pat and pat[0][1] != 0 and pat[0][2] != 0:
            cur = pat[self.unit_index]
            if self.time >= self.unit_start + unit_length(cur[1], cur[2]):
                if cur[0] < 16 and self.durations[cur[0]] == 0:
                    self.durations[cur[0]] = self.time - self.unit_start
                self.unit_index = self.unit_index + 1 if self.unit_index + 1 < len(pat) else 0
                self.unit_start = self.time
                letter = pat[self.unit_index][0]
                if letter < 16:
                    if self.durations[letter] < 0:
                        self.durations[letter] = 0
                        self.replay_position = len(self.decisions)
                        self.first_decision[letter] = len(self.decisions)
                    else:
                        self.replay_position = self.first_decision[letter]
            letter = pat[self.unit_index][0]
            if letter < 16:
                if self.durations[letter] == -1:
                    self.durations[letter] = 0
                    self.replay_position = len(self.decisions)
                    self.first_decision[letter] = len(self.decisions)
                elif self.durations[letter] > 0:
                    replay = self.decisions[min(self.replay_position, len(self.decisions) - 1)]
                    self.replay_position += 1
        if replay is not None:
            choice = replay
        else:
            cands = self.candidates(out)
            D = self.decisions
            c = len(D)
            excluded = []
            if not self.allow_repetition & 1 and c >= 1:
                excluded.append(D[c - 1])
            if not self.allow_repetition & 2 and c >= 2 and D[c - 1] == D[c - 2]:
                excluded.append(D[c - 1])
            if not self.allow_repetition & 4 and c >= 3 and D[c - 1] == D[c - 3]:
                excluded.append(D[c - 2])
            if not self.allow_repetition & 8 and c >= 5 and D[c - 1] == D[c - 4] and \
                    D[c - 2] == D[c - 5]:
                excluded.append(D[c - 3])
            for g in cands:
                if g["index"] in excluded:
                    g["exclusion"] = f32(-100.0)
            if self.time >= self.span_end:
                self.span_end = 0
            for g in cands:
                self.score(g)
            cands.sort(key=lambda g: (-g["goodness"], g["index"]))
            if self.span_end > 0 and (not cands or cands[0]["goodness"] == 0.0):
                out[-1].distance += self.span_end - self.time
                self.time = self.span_end
                self.span_end = 0
                cands = self.candidates(out)
                for g in cands:
                    self.score(g)
                cands.sort(key=lambda g: (-g["goodness"], g["index"]))
            if not cands:
                return None
            K = min(len(cands), 10)
            e = int(f32(self.expectedness * f32(10.0)))
            if e == 10:
                k = 0
            else:
                k = self.rng.int_between(0, min(10 - e, K))
            kk = max(0, min(k, K - 1))
            choice = cands[kk]["index"]
            if D and choice == D[-1] + 1:
                self.chain += 1
                if self.chain >= self.longest_chain:
                    if K >= 2:
                        choice = cands[min(max(k, -1) + 1, K - 1)]["index"]
                    self.chain = 0
            else:
                self.chain = 0
                if not D:
                    self.first_choice = choice
        self.decisions.append(choice)
        return self.insert(choice, out)

    def generate(self, length, out):
        self.reset()
        while self.time < length:
            note = self.step(out)
            if note is None:
                break
            self.lines.append("step %d %d %d %d %d %d" % (
                self.decisions[-1], self.rng.state[0], self.rng.state[1], self.time, self.chain,
                self.span_end))
            if self.time < length:
                out.append(note)
            else:
                break

    # ---- rendering ----

    def render(self, out, length):
        events = []

        def add(start, n, p, level):
            if length > 0 and start + n > length:
                n = length - start
            # Cut to nothing or outside MIDI: not added.
            if n <= 0 or p < 1 or p > 127:
                return
            events.append([start, n, p, level])

        classes = [(d + self.base) % 12 for d in self.scale]
        t = 0
        for note in out:
            p = self.pitch(note.note, note.adjust)
            note.note = int16(p)
            if p <= 0 or p > 127:
                continue
            add(t, note.length, p, note.velocity)
            used = {p % 12}
            subs = []
            for u in (note.sub_notes or []):
                q = p + u.note
                remember = None
                if self.chord_notes_option == 1 and q % 12 not in classes:
                    diffs = [sc - q % 12 for sc in classes]
                    best = min(diffs, key=abs)  # the first of the nearest
                    if any(d != best and abs(d) == abs(best) for d in diffs):
                        remember = best
                    q += best
                used.add(q % 12)
                level = max(1, min(127, u.velocity + note.velocity))
                subs.append([t + u.distance, u.length, q, level, remember])
            for s in subs:
                d = s[4]
                if d is None:
                    continue
                if d >= 0 and (s[2] + 1) % 12 in used:
                    s[2] -= 2 * d
                elif d < 0 and (s[2] - 1) % 12 in used:
                    s[2] -= 2 * d
            for s in subs:
                add(s[0], s[1], s[2], s[3])
            t += note.distance
        phrase = length if length > 0 else (t + 255) // 256 * 256
        # The note list's sort by start and pitch, then its overlap rule: a
        # note is cut where a later note of the same pitch starts, and of two
        # at the same start the longer stays.
        if any(events[i][0] > events[i + 1][0] for i in range(len(events) - 1)):
            events.sort(key=lambda e: (e[0], e[2]))
        for i in range(len(events)):
            a = events[i]
            if a[0] + a[1] > phrase:
                a[1] = phrase - a[0]
            for j in range(i + 1, len(events)):
                b = events[j]
                if b[0] >= a[0] + a[1]:
                    break
                if b[2] != a[2]:
                    continue
                if b[0] == a[0]:
                    if a[1] >= b[1]:
                        a[2] = -1000
                    else:
                        b[2] = -1000
                else:
                    a[1] = b[0] - a[0]
                    break
        return [e for e in events if 0 <= e[2] <= 127], phrase


def run(path):
    with open(path) as f:
        given = json.load(f)
    m = Model(given)
    if not m.notes or not m.scale:
        return ["nothing"]
    length = given["length"]
    # The opening note sees the generation state the previous run left.
    m.durations = [-1] * 16
    out = m.begin()
    lines = ["open %d %d" % tuple(m.rng.state)]
    m.generate(length, out)
    lines += m.lines
    for o in out:
        lines.append("out %d %d %d %d %d" % (o.note, o.adjust, o.velocity, o.length, o.distance))
    events, phrase = m.render(out, length)
    events.sort(key=lambda e: (e[0], e[2], e[1], e[3]))
    for e in events:
        lines.append("event %d %d %d %d" % tuple(e))
    lines.append("phrase %d" % phrase)
    lines.append("rnd %d %d" % tuple(m.rng.state))
    lines.append("start_rnd %d %d" % tuple(m.start_rnd))
    lines.append("first_choice %d" % m.first_choice)
    lines.append("chain %d" % m.chain)
    lines.append("time %d" % m.time)
    lines.append("span_end %d" % m.span_end)
    lines.append("last_velocity %d" % m.last_velocity)
    lines.append("decisions" + "".join(" %d" % d for d in m.decisions))
    lines.append("units" + "".join(" %d" % d for d in m.durations))
    return lines


def main(argv):
    print("\n====\n".join("\n".join(run(path)) for path in argv))


if __name__ == "__main__":
    main(sys.argv[1:])
