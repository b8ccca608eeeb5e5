#!/usr/bin/env python3
"""Windowed phrase fingering, written step by step from the search's
description, as an independent check of the C++ search. It collects every
path of a window first and scores them afterwards, as the description does;
the candidates come from the chord search's own reference.

Input (a file named as the first argument), one case per line:
  tuning-notes... / capo from to spread fingers / node node ...
with each node either S:pitch:id:user_string:user_fret (a start; the user
position is -1:-1 when the note has none) or R:pitch:id (a release; id -1
for a node without a note record). Output, one line per case:
  code | chosen chosen ... | pitch pitch ...
with every node's chosen position as string:fret:reserved:note and every
node's pitch after the search.

Decided where the description leaves a choice: a release frees the string
its own start took (the latest open start of the same note record, or of the
same pitch without a record), also for notes moved by octaves or placed by
the user; a release without a start frees every string sounding its pitch.
Tunings of 0 or more than 12 strings find nothing.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chord_fingering_reference as chords  # noqa: E402

UNSET = (-1, -1, -1, 0)
MAX_FRET_JUMP, WINDOW_SIZE, LOOK_BACK, LOOK_AHEAD = 24, 8, 2, 2


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def s8(x):
    return (x + 128) % 256 - 128


def candidates(setup, note):
    tuning, capo, fr, to, spread, fingers = setup
    if note < 0 or note > 127:
        return []
    code, found = chords.search('A', tuning, capo, fr, to, spread, fingers, 1, 0, 0, [note])
    out = []
    for f in found:
        played = [p for p in f['pos'] if p[1] >= 0]
        if played:
            out.append(played[0])
    return out


def fit(pitch, tuning, capo, fr, to):
    low, high = tuning[0], tuning[-1]
    code = 0

    def raise_to(p, floor):
        while p < floor:
            p += 12
        return p
    if pitch < low + capo:
        pitch = raise_to(pitch, low + capo)
        code |= 3
    if pitch < low + fr:
        pitch = raise_to(pitch, low + fr)
        code |= 5
    if pitch > high + 24:
        while pitch > high + 24:
            pitch -= 12
        code |= 9
    if pitch > high + to:
        while pitch > high + to:
            pitch -= 12
        code |= 17
    return pitch, code


def pair_releases(nodes):
    partner = [-1] * len(nodes)
    open_starts = []
    for i, n in enumerate(nodes):
        if not n['release']:
            open_starts.append(i)
            continue
        for k in range(len(open_starts) - 1, -1, -1):
            s = nodes[open_starts[k]]
            same = s['id'] == n['id'] if n['id'] >= 0 else s['pitch'] == n['pitch']
            if same:
                partner[i] = open_starts.pop(k)
                break
    return partner


class Strings:
    def __init__(self, count):
        self.count = count
        self.fret = [-1] * 12
        self.note = [-1] * 12

    def copy(self):
        c = Strings(self.count)
        c.fret = list(self.fret)
        c.note = list(self.note)
        return c

    def sounding(self, s):
        return 0 <= s < 12 and self.fret[s] >= 0

    def start(self, p):
        if p[1] >= 0 and 0 <= p[0] < 12:
            self.fret[p[0]] = p[1]
            self.note[p[0]] = p[3]

    def release(self, string, pitch):
        if self.sounding(string):
            self.fret[string] = -1
            self.note[string] = -1
            return
        for i in range(min(self.count, 12)):
            if self.note[i] == pitch:
                self.fret[i] = -1
                self.note[i] = -1


def release_string(nodes, partner, chosen, i, b, path):
    # The string of the release's own start: in the path or already decided.
    s = partner[i]
    if s < 0:
        return -1
    if s >= b:
        return path[s - b][0] if s - b < len(path) else -1
    return chosen[s][0]


def collect(nodes, partner, chosen, first, count, paths, path, state, base):
    # Depth first, as the collector is described; `base` is the window start.
    if count == 0:
        return
    if first >= len(nodes):
        paths.append(list(path))
        return
    before = len(path)
    s = first
    while s < len(nodes) and nodes[s]['release']:
        state.release(release_string(nodes, partner, chosen, s, base, path), nodes[s]['pitch'])
        path.append((-1, -1, -1, s8(nodes[s]['pitch'])))
        s += 1
        if s >= len(nodes):
            paths.append(list(path))
            del path[before:]
            return
    for c in nodes[s]['positions']:
        if state.sounding(c[0]):
            continue
        last = next((p[1] for p in reversed(path) if p[1] >= 0), None)
        if last is not None and abs(c[1] - last) > MAX_FRET_JUMP:
            continue
        saved = state.copy()
        path.append(c)
        state.start(c)
        if count > 1 and s != len(nodes) - 1:
            collect(nodes, partner, chosen, s + 1, count - 1, paths, path, state.copy(), base)
        else:
            paths.append(list(path))
        state = saved
        path.pop()
    del path[before:]


def cost(path, look_back):
    u = 0
    t = None
    o = 100
    for fret in look_back:
        if fret < 0:
            continue
        if t is not None:
            u += abs(fret - t)
        t = fret
        o = min(o, fret)
    same_fret = same_place = 0
    for i, e in enumerate(path):
        if e[1] < 0:
            continue
        if t is not None:
            u += abs(e[1] - t)
        t = e[1]
        for d in path[:i]:
            if d[1] >= 0 and d[1] == e[1]:
                same_fret += 1
                if d[0] == e[0]:
                    same_place += 1
    value = f32(f32(u) + f32(f32(0.1) * o))
    value = f32(value + f32(f32(-0.4) * same_place))
    return f32(value + f32(f32(-0.2) * same_fret))


def process(setup, nodes):
    tuning, capo, fr, to, spread, fingers = setup
    chosen = [UNSET] * len(nodes)
    if len(tuning) < 1 or len(tuning) > 12:
        return -1, chosen
    if not nodes:
        return 0, chosen
    result = 0
    for n in nodes:
        n['positions'] = []
        if n['release']:
            continue
        n['pitch'], code = fit(n['pitch'], tuning, capo, fr, to)
        result |= code
        us, uf = n['user']
        if 0 <= us < len(tuning) and uf >= 0:
            n['positions'] = [(us, uf, -1, 0)]
        else:
            n['positions'] = candidates(setup, n['pitch'])
        if not n['positions']:
            return -1, chosen
    partner = pair_releases(nodes)
    state = Strings(len(tuning))
    b = 0
    while b < len(nodes):
        lb = min(b, LOOK_BACK)
        h, found = b, 0
        while h > 0 and found < lb:
            h -= 1
            if not nodes[h]['release']:
                found += 1
        paths = []
        collect(nodes, partner, chosen, b, WINDOW_SIZE - lb, paths, [], state.copy(), b)
        if not paths:
            return -1, chosen
        look_back = [chosen[k][1] for k in range(h, b)]
        best, best_cost = None, None
        for p in paths:
            c = cost(p, look_back)
            if best is None or c < best_cost:
                best, best_cost = p, c
        if best_cost > 999.0:
            return -1, chosen
        n = WINDOW_SIZE - (lb + LOOK_AHEAD)
        w = 0
        while w < len(best):
            e = best[w]
            if nodes[b + w]['release']:
                state.release(release_string(nodes, partner, chosen, b + w, b, best), e[3])
                w += 1
                continue
            if n == 0:
                break
            state.start(e)
            n -= 1
            w += 1
        for k, e in enumerate(best):
            chosen[b + k] = e
        b += w
    return result, chosen


def run(line):
    head, limits, body = line.split('/')
    tuning = [int(x) for x in head.split()]
    capo, fr, to, spread, fingers = (int(x) for x in limits.split())
    nodes = []
    for token in body.split():
        parts = token.split(':')
        if parts[0] == 'S':
            nodes.append({'release': False, 'pitch': int(parts[1]), 'id': int(parts[2]),
                          'user': (int(parts[3]), int(parts[4]))})
        else:
            nodes.append({'release': True, 'pitch': int(parts[1]), 'id': int(parts[2]),
                          'user': (-1, -1)})
    code, chosen = process((tuning, capo, fr, to, spread, fingers), nodes)
    return '%d | %s | %s' % (code, ' '.join('%d:%d:%d:%d' % c for c in chosen),
                             ' '.join(str(n['pitch']) for n in nodes))


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            if line.strip():
                print(run(line.strip()), flush=True)


if __name__ == '__main__':
    main()
