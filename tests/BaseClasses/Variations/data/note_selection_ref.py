#!/usr/bin/env python3
"""Independent reference for the seeded note selection: the chord-index table
of "Permute Chord Notes" and the random kinds 7 (Random notes) and 8 (Random
times) of the note selection, on the seeded generator of
tests/UtilityKit/data/xoroshiro_ref.py.

Usage:
    note_selection_ref.py permute S0 S1 N
        prints "table t0 ... t11": the new index of chord indexes 0 to 11
        under a chord of N notes.
    note_selection_ref.py events S0 S1 KIND P NOTES
        NOTES is "start:offset,..." in list order; prints "selected i ...":
        the note indexes kind KIND (7 or 8) with parameter P appends.
Each case ends with "state S0 S1": the words of the drawing copy afterwards.
Several cases may follow one another in one call; their lines follow in order.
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

    def draw(self):
        return x.float_draw(x.step(self.state))


def index_by_percent(n, r):
    if r < 0:
        return 0
    if r > 0.99:
        return n - 1
    return int(F(n * r))


def permute(items, rnd):
    """The array shuffle: every position swaps with a different drawn one."""
    n = len(items)
    if n < 2:
        return
    if n == 2:
        items[0], items[1] = items[1], items[0]
        return
    for i in range(n):
        r = rnd.draw()
        if r < 0:
            j = 0
        elif r > 0.999:
            j = n - 1
        else:
            j = int(F(r * n))
        if j == i:
            j = i - 1 if i == n - 1 else i + 1
        items[i], items[j] = items[j], items[i]


def chord_table(n, rnd):
    table = list(range(12))
    for i in range(n):
        j = min(int(F(rnd.draw() * n)), n - 1)
        if table[i] != table[j]:
            table[i], table[j] = table[j], table[i]
    if table == list(range(12)):
        table[0], table[1] = table[1], table[0]
    return table


def grid_times(notes):
    """Distinct grid starts (start - offset), in the order they appear."""
    times = []
    for start, offset in notes:
        t = start - offset
        if not times or times[-1] != t:
            times.append(t)
    return times


def nth_time_notes(notes, n):
    times = grid_times(notes)
    if n < 0:
        n += len(times)
    if not 0 <= n < len(times):
        return []
    return [i for i, (s, o) in enumerate(notes) if s - o == times[n]]


def select(kind, p, notes, rnd):
    count = len(notes)
    if count == 0 or p < 1:
        return []
    if kind == 7:
        if p == 1:
            return [index_by_percent(count, rnd.draw())]
        order = list(range(count))
        permute(order, rnd)
        return order[:min(p, count)]
    times = len(grid_times(notes))
    if p == 1:
        return nth_time_notes(notes, index_by_percent(times, rnd.draw()))
    order = list(range(times))
    permute(order, rnd)
    out = []
    for t in order[:min(p, times)]:
        out += nth_time_notes(notes, t)
    return out


def run_case(argv):
    """Runs the case at the front of argv; returns the arguments it used."""
    mode = argv[0]
    rnd = Rnd(int(argv[1], 0), int(argv[2], 0))
    if mode == "permute":
        print("table " + " ".join(str(v) for v in chord_table(int(argv[3]), rnd)))
        used = 4
    elif mode == "events":
        notes = []
        if argv[5]:
            for item in argv[5].split(","):
                start, offset = item.split(":")
                notes.append((int(start), int(offset)))
        picked = select(int(argv[3]), int(argv[4]), notes, rnd)
        print("selected " + " ".join(str(v) for v in picked))
        used = 6
    else:
        raise SystemExit("unknown mode " + mode)
    print("state %016x %016x" % (rnd.state[0], rnd.state[1]))
    return used


def main(argv):
    while argv:
        argv = argv[run_case(argv):]


if __name__ == "__main__":
    main(sys.argv[1:])
