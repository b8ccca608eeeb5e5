#!/usr/bin/env python3
"""Independent reference of the melody-line search (depth-first search with
backtracking over note positions), on the tests' xoroshiro128+ reference
(tests/UtilityKit/data/xoroshiro_ref.py).

  melody_line_ref.py SPEC_JSON

SPEC_JSON (a file) holds:
  "seed": [S0, S1], "ceiling", "after_leap", "step", "repetition",
  "expected" (single-precision values), "up", "down" (interval lists),
  "low", "high", "use_chord" (0/1), "budget" (attempts, optional),
  "scale": null or {"first": N, "degree": [...], "offset": [...],
           "includes": [...], "add": {"STEPS": [...]}} - tables of the scale
           queries for the notes first, first + 1, ... as the code's scale
           answers them (nearest degree, semitone offset, inclusion, the
           note moved by STEPS scale steps),
  "positions": [{"absolute": 0/1, "notes": [...], "chords": [...]}, ...].

Prints one line per position after the search:
  "pos I tried T1 T2 .. cand C1 C2 .. remaining R"
then "rnd S0 S1" (the random state it ends with).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as xr  # noqa: E402

MASK64 = (1 << 64) - 1
f32 = xr.f32
STRUCK = -1000


class Rng:
    def __init__(self, s0, s1):
        self.state = [s0 & MASK64, s1 & MASK64]

    def unit(self):
        return xr.float_draw(xr.step(self.state))


def index_rule(r, n):
    if r < 0:
        return 0
    if r > f32(0.99):
        return n - 1
    return int(f32(r * f32(float(n))))


def c_rem(a, b):
    """Remainder of C's truncating division."""
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return a - q * b


def c_div(a, b):
    q = abs(a) // abs(b)
    return -q if (a < 0) != (b < 0) else q


class Position:
    def __init__(self, given):
        self.absolute = bool(given["absolute"])
        self.notes = list(given["notes"])
        self.chords = list(given.get("chords", []))
        self.candidates = []
        self.remaining = 0
        self.tried = []

    def lowest(self):
        return min(self.notes) if self.notes else 20000


class ScaleTable:
    def __init__(self, given):
        self.first = given["first"]
        self.degree = given["degree"]
        self.offset = given["offset"]
        self.includes_table = given["includes"]
        self.add = {int(k): v for k, v in given["add"].items()}

    def nearest(self, note):
        i = note - self.first
        return self.degree[i], self.offset[i]

    def includes(self, note):
        return bool(self.includes_table[note - self.first])

    def add_steps(self, note, steps):
        return self.add[steps][note - self.first]


def possible_notes(pos, current, ceiling, first, second, low, high):
    """Candidates for a move from current: intervals reaching an allowed note,
    smallest movement first; else the allowed notes near current."""
    pos.candidates = []
    chosen = []
    for interval in list(first) + list(second):
        n = current + interval
        if ceiling != 0 and n >= ceiling:
            continue
        if not (n in pos.notes or c_rem(n, 12) in pos.notes):
            continue
        if not (low <= n <= high):
            continue
        chosen.append(interval)
    if chosen:
        chosen = sorted(chosen, key=abs)  # stable: up before down
        pos.candidates = [current + l for l in chosen]
        return
    if pos.absolute:
        for n in pos.notes:
            if low <= n <= high and current - 11 <= n <= current + 11:
                pos.candidates.append(n)
    else:
        o = c_div(current, 12) * 12
        for p in pos.notes:
            for n in (o + p - 12, o + p, o + p + 12):
                if low <= n <= high and current - 11 <= n <= current + 11:
                    pos.candidates.append(n)
    pos.candidates = pos.candidates[:24]


class VisitFailed(Exception):
    pass


class Search:
    def __init__(self, given):
        self.rng = Rng(*given["seed"])
        self.positions = [Position(p) for p in given["positions"]]
        self.ceiling = given["ceiling"]
        self.after_leap = given["after_leap"]
        self.step_p = f32(given["step"])
        self.rep_p = f32(given["repetition"])
        self.exp_p = f32(given["expected"])
        self.up = given["up"]
        self.down = given["down"]
        self.low = given["low"]
        self.high = given["high"]
        self.use_chord = bool(given["use_chord"])
        self.scale = ScaleTable(given["scale"]) if given.get("scale") else None
        self.budget = given.get("budget", 200000)
        last = self.positions[-1]
        self.final = last.lowest() if last.absolute else 0
        self.best_distance = 30000
        self.best_notes = [0] * len(self.positions)
        self.best_length = 0
        self.best_depth = 0

    def draw(self):
        return self.rng.unit()

    # ---- picking among a position's live candidates ----

    def live(self, pos):
        return [(i, c) for i, c in enumerate(pos.candidates) if c != STRUCK]

    def strike(self, pos, i):
        c = pos.candidates[i]
        pos.candidates[i] = STRUCK
        pos.remaining -= 1
        return c

    def by_index_rule(self, pos, entries):
        if not entries:
            return None
        i, _ = entries[index_rule(self.draw(), len(entries))]
        return self.strike(pos, i)

    def step(self, pos, P, upward):
        entries = [(i, c) for i, c in self.live(pos) if (c > P if upward else c < P)]
        if not entries:
            return None
        target = min(c for _, c in entries) if upward else max(c for _, c in entries)
        i = next(i for i, c in entries if c == target)
        return self.strike(pos, i)

    def leap(self, pos, P, upward):
        entries = [(i, c) for i, c in self.live(pos) if (c >= P + 5 if upward else c <= P - 5)]
        return self.by_index_rule(pos, entries)

    def move(self, pos, P, kind, flag_up):
        """Moves with fallbacks; None when nothing can be picked (all live
        candidates equal P)."""
        if all(c == P for _, c in self.live(pos)):
            return None
        tried_up = tried_down = False
        while True:
            if kind == "step_up":
                tried_up = True
                m = self.step(pos, P, True)
                if m is not None:
                    return m
                kind = "step_down"
            elif kind == "step_down":
                tried_down = True
                m = self.step(pos, P, False)
                if m is not None:
                    return m
                kind = "leap_up" if flag_up else "leap_down"
            elif kind == "leap_up":
                m = self.leap(pos, P, True)
                if m is not None:
                    return m
                if not tried_up:
                    kind = "step_up"
                elif not tried_down:
                    kind = "step_down"
                else:
                    kind = "leap_down"
            else:
                m = self.leap(pos, P, False)
                if m is not None:
                    return m
                if tried_up and tried_down:
                    kind = "leap_up"
                elif tried_down:
                    kind = "step_up"
                else:
                    kind = "step_down"

    # ---- one attempt: returns a note, None (attempt failed) or raises ----

    def attempt(self, depth, pos, state):
        P = self.positions[depth - 1].tried[-1] if depth >= 1 else None
        Q = self.positions[depth - 2].tried[-1] if depth >= 2 else None
        # A: after a leap
        if P is not None and Q is not None and 0 <= self.after_leap <= 3 and abs(P - Q) > 4:
            up = P < Q
            live = self.live(pos)
            rule = self.after_leap
            if rule == 0:
                beyond = [c for _, c in live if (c > P if up else c < P)]
                if not beyond:
                    raise VisitFailed()
                near = min(beyond) if up else max(beyond)
                if abs(near - P) > 3:
                    raise VisitFailed()
                i = next(i for i, c in live if c == near)
                return self.strike(pos, i)
            if rule == 1:
                entries = [(i, c) for i, c in live if c != P and abs(c - P) <= 2]
                if not entries:
                    entries = [(i, c) for i, c in live if c != P and abs(c - P) <= 3]
            elif rule == 2:
                if up:
                    entries = [(i, c) for i, c in live if P < c <= Q]
                else:
                    entries = [(i, c) for i, c in live if Q <= c < P]
            else:
                entries = [(i, c) for i, c in live if (c >= P + 5 if up else c <= P - 5)]
            m = self.by_index_rule(pos, entries)
            if m is None:
                raise VisitFailed()
            return m
        # B: remaining candidates
        if pos.remaining == 0:
            raise VisitFailed()
        if pos.remaining == 1:
            i, _ = self.live(pos)[0]
            m = self.strike(pos, i)
            pos.remaining = 0
            return m
        if P is None:
            # No previous note: the first live candidate is the start.
            i, _ = self.live(pos)[0]
            return self.strike(pos, i)
        # C: steering towards the final note
        if self.final != 0:
            k = max(1, len(self.positions) - 1 - depth)
            x = f32(float(abs(self.final - P)) / float(k))
            if self.final > P:
                if x >= 12:
                    live = self.live(pos)
                    if not live:
                        return self.move(pos, P, "leap_up", state["up"])
                    top = max(c for _, c in live)
                    i = next(i for i, c in live if c == top)
                    m = self.strike(pos, i)
                    for j, c in self.live(pos):
                        if c <= top:
                            self.strike(pos, j)
                    return m
                if x > 6:
                    return self.move(pos, P, "leap_up", state["up"])
                if x > 2.5:
                    return self.move(pos, P, "step_up", state["up"])
            else:
                if x >= 12:
                    live = self.live(pos)
                    if not live:
                        return self.move(pos, P, "leap_down", state["up"])
                    bottom = min(c for _, c in live)
                    i = next(i for i, c in live if c == bottom)
                    m = self.strike(pos, i)
                    for j, c in self.live(pos):
                        if c <= bottom:
                            self.strike(pos, j)
                    return m
                if x > 6:
                    return self.move(pos, P, "leap_down", state["up"])
                if x > 2:
                    return self.move(pos, P, "step_down", state["up"])
        # D: random moves
        step_draw = self.draw()
        rep_draw = self.draw()
        dir_draw = self.draw()
        state["up"] = dir_draw < 0.5
        if rep_draw < self.rep_p:
            if not self.use_chord or (pos.chords and c_rem(P, 12) in pos.chords):
                return P
        if self.exp_p > 0 and self.scale is not None:
            g, offset = self.scale.nearest(P)
            if offset == 0 and self.draw() <= self.exp_p:
                s = 0
                if g == 1:
                    s = 1 if self.draw() >= 0.5 else -1
                elif g == 2:
                    s = -1 if self.draw() < f32(0.8) else 0
                elif g == 3:
                    s = -1
                elif g == 4:
                    if self.draw() < f32(0.6):
                        s = -4 if self.draw() < 0.5 else 3
                elif g == 5:
                    if self.draw() < f32(0.8):
                        s = 2 if self.draw() >= 0.5 else -1
                elif g == 6:
                    s = 1
                if s != 0:
                    target = self.scale.add_steps(P, s)
                    if self.scale.includes(target):
                        for i, c in self.live(pos):
                            if c == target:
                                return self.strike(pos, i)
        if step_draw < self.step_p:
            return self.move(pos, P, "step_up" if state["up"] else "step_down", state["up"])
        return self.move(pos, P, "leap_up" if state["up"] else "leap_down", state["up"])

    def visit(self, depth):
        pos = self.positions[depth]
        pos.tried = []
        pos.remaining = len(pos.candidates)
        state = {"up": True}
        attempts = 0
        while True:
            if attempts > 0 and (len(pos.tried) > 11 or attempts >= 12):
                return False
            if self.budget <= 0:
                return False
            self.budget -= 1
            attempts += 1
            try:
                m = self.attempt(depth, pos, state)
            except VisitFailed:
                return False
            if m is None:
                continue
            pos.tried.append(m)
            if not (self.low <= m <= self.high):
                continue
            if depth == len(self.positions) - 1:
                return True
            nxt = self.positions[depth + 1]
            if pos.absolute and nxt.absolute:
                nxt.candidates = list(nxt.notes)
            else:
                c = 0 if (not pos.absolute and nxt.absolute) else self.ceiling
                possible_notes(nxt, m, c, self.up, self.down, self.low, self.high)
            if nxt.candidates:
                if self.visit(depth + 1):
                    return True
                continue
            distance = abs(m - nxt.lowest())
            if depth > self.best_depth and distance < self.best_distance:
                self.best_depth = depth
                self.best_distance = distance
                n = len(self.positions)
                for i in range(n - 1):
                    t = self.positions[i].tried
                    self.best_notes[i] = t[-1] if t else 0
                # 20000 ranks an empty position; as a note it is none (0).
                self.best_notes[n - 1] = nxt.lowest() if nxt.notes else 0
                self.best_length = n

    def run(self):
        first = self.positions[0]
        first.candidates = list(first.notes)
        if not self.visit(0):
            for i, pos in enumerate(self.positions):
                pos.tried = [self.best_notes[i]] if i < self.best_length else []


def main(argv):
    with open(argv[0]) as f:
        given = json.load(f)
    sys.setrecursionlimit(20000)
    search = Search(given)
    search.run()
    for i, pos in enumerate(search.positions):
        print("pos %d tried%s cand%s remaining %d" % (
            i, "".join(" %d" % t for t in pos.tried), "".join(" %d" % c for c in pos.candidates),
            pos.remaining))
    print("rnd %d %d" % (search.rng.state[0], search.rng.state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
