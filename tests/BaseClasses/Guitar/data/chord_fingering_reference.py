#!/usr/bin/env python3
"""Chord fingering search, written step by step from the search's description,
as an independent check of the C++ search.

Input (a file named as the first argument; the second, when given, is the
number of worker processes), one case per line:
  P|A tuning-notes... / capo from to spread fingers mode min_notes min_interval / notes...
(P the pitch-class search, A the absolute-note search; the absolute search
ignores min_notes and min_interval). Output, one line per case:
  code | fingering ; fingering ...
with each fingering as "fingers score s:f[:r:n] ..." (reserved and note only
for played positions).

Decided where the description leaves a choice: tunings of 0 or more than 12
strings find nothing; sounding notes are computed in full integers and only
0..127 sound; pitch classes are true remainders (-5 is 7); a negative capo
is no capo; ties in a sorting keep the found order.
"""
import struct
import sys

EMPTY = (-1, -1, -1, 0)  # string, fret, reserved, note


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def played(f):
    return [p for p in f['pos'] if p[1] >= 0]


def lowest(f):
    frets = [p[1] for p in played(f)]
    return min(frets) if frets else 100


def highest(f):
    frets = [p[1] for p in played(f)]
    return max(frets) if frets else -1


def active(f):
    return len(played(f))


def score(f):
    stretch = f32(float(highest(f) - lowest(f)))
    return f32(f32(6.0 - active(f)) + f32(stretch + f['fingers']))


def search(kind, tuning, capo, from_fret, to_fret, spread, max_fingers, mode,
           min_notes, min_interval, notes):
    pc_search = kind == 'P'
    if len(tuning) < 1 or len(tuning) > 12:
        return -1, []
    code, wanted, found = steps_1_to_8(kind, tuning, capo, from_fret, to_fret, spread,
                                      min_notes, min_interval, notes)
    return sort_and_finish(pc_search, code, wanted, found, max_fingers, mode)


_cache = {}


def steps_1_to_8(*args):
    # Steps 1 to 8 do not depend on the sorting mode or the finger limit.
    key = repr(args)
    if key not in _cache:
        _cache.clear()
        _cache[key] = find(*args)
    return _cache[key]


def find(kind, tuning, capo, from_fret, to_fret, spread, min_notes, min_interval, notes):
    pc_search = kind == 'P'
    n = len(tuning)
    code = 0
    # 1. wanted notes
    if pc_search:
        wanted = []
        for x in notes:
            pc = x % 12
            if pc not in wanted:
                wanted.append(pc)
        if len(wanted) > n:
            code = -2
            wanted = wanted[:n]
    else:
        wanted = list(notes)
    # 2. fret range and capo
    capo = capo if capo > 0 else 0
    open_notes = [t + capo for t in tuning]
    first = max(from_fret, capo) - capo
    last = to_fret - capo
    # 3. candidates
    cands = []
    for s in range(n):
        lst = []
        for f in range(first, last + 1):
            sounding = open_notes[s] + f
            if sounding < 0 or sounding > 127:
                continue
            value = sounding % 12 if pc_search else sounding
            if value in wanted:
                lst.append((s, f, -1, value))
        cands.append(lst)
    # 4. and 5. enumeration
    work = [EMPTY] * 12
    found = []

    def append():
        found.append({'pos': [work[i] for i in range(n)], 'fingers': 0})

    def place(s, base):
        any_in = False
        for c in cands[s]:
            if base <= c[1] <= base + spread:
                any_in = True
                work[s] = c
                if s < n - 1:
                    place(s + 1, base)
                else:
                    append()
        if not any_in:
            work[s] = (s, -1, work[s][2], work[s][3])
            if s < n - 1:
                place(s + 1, base)
            else:
                append()

    if pc_search:
        mn = min_notes if 3 <= min_notes <= 6 else 6
        extra = 6 - mn
    else:
        k = len(notes)
        mn = k
        extra = 3 if k <= 3 else 2 if k <= 4 else 1 if k <= 5 else 0
    for base in range(first, last + 1):
        place(0, base)
        for p in range(1, extra + 1):
            work[p - 1] = (p - 1, -1, work[p - 1][2], work[p - 1][3])
            if p < n:  # with every string silent nothing is kept anyway
                place(p, base)
    # 6. duplicates: first occurrence by (string, fret) positions
    seen = set()
    unique = []
    for f in found:
        key = tuple((p[0], p[1]) for p in f['pos'])
        if key not in seen:
            seen.add(key)
            unique.append(f)
    found = unique

    # 7. filters
    def sounding(p):
        return open_notes[p[0]] + p[1]

    def keep(f):
        pos = f['pos']
        idx = [i for i in range(n) if pos[i][1] >= 0]
        if not idx:
            return False
        if pc_search and pos[0][1] < 0 and pos[n - 1][1] < 0:
            return False
        if any(pos[i][1] < 0 for i in range(idx[0], idx[-1] + 1)):
            return False
        if len(idx) < mn:
            return False
        if pc_search and n >= 2:
            for a in idx:
                for b in idx:
                    if a < b and abs(sounding(pos[a]) - sounding(pos[b])) < min_interval:
                        return False
        return True

    found = [f for f in found if keep(f)]
    # 8. neck frets and fingers
    for f in found:
        if capo != 0:
            f['pos'] = [(p[0], p[1] + capo, p[2], p[3]) if p[1] >= 0 else p for p in f['pos']]
        lo = lowest(f)
        f['fingers'] = (1 if lo > 0 else 0) + sum(1 for p in played(f) if p[1] > lo)
    return code, wanted, found


def sort_and_finish(pc_search, code, wanted, found, max_fingers, mode):
    # 9. sorting (stable)
    keys = {
        1: lambda f: (lowest(f), -active(f), f['fingers']),
        2: lambda f: (f['fingers'], -active(f), lowest(f)),
        3: lambda f: (-active(f), lowest(f), f['fingers']),
        4: lambda f: (score(f), lowest(f), -active(f), f['fingers']),
    }
    if mode in (1, 2, 3) or (mode == 4 and pc_search):
        found = sorted(found, key=keys[mode])
    # 10. finger limit
    if pc_search:
        limit = max_fingers if 1 <= max_fingers <= 5 else 4
    else:
        limit = max_fingers if 1 <= max_fingers <= 4 else 4
    found = [f for f in found if f['fingers'] <= limit]
    # 11. completeness
    found = [f for f in found if all(any(p[3] == w for p in played(f)) for w in wanted)]
    if pc_search and not found:
        code = -1
    return code, found


def show(f):
    parts = []
    for p in f['pos']:
        parts.append('%d:%d:%d:%d' % p if p[1] >= 0 else '%d:%d' % (p[0], p[1]))
    return '%d %g %s' % (f['fingers'], score(f), ' '.join(parts))


def run(line):
    head, limits, notes = line.split('/')
    head = head.split()
    kind, tuning = head[0], [int(x) for x in head[1:]]
    capo, fr, to, spread, fingers, mode, mn, mi = (int(x) for x in limits.split())
    notes = [int(x) for x in notes.split()]
    code, found = search(kind, tuning, capo, fr, to, spread, fingers, mode, mn, mi, notes)
    return '%d | %s' % (code, ' ; '.join(show(f) for f in found))


def run_group(lines):
    return [run(line) for line in lines]


def main():
    with open(sys.argv[1]) as cases:
        lines = [line.strip() for line in cases if line.strip()]
    # Neighbouring lines that differ only in the sorting mode share steps 1
    # to 8 (cached), so they stay in one group; groups run in parallel.
    groups = []
    for i in range(0, len(lines), 4):
        groups.append(lines[i:i + 4])
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    if workers > 1:
        import multiprocessing
        with multiprocessing.Pool(workers) as pool:
            results = pool.map(run_group, groups, chunksize=8)
    else:
        results = [run_group(g) for g in groups]
    for group in results:
        for line in group:
            print(line)


if __name__ == '__main__':
    main()
