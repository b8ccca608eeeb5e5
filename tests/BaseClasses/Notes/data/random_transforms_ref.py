#!/usr/bin/env python3
"""Independent reference for the random transforms of a phrase note list: a
second implementation of each transform's draws and note changes, which
checks the notes a fixed seed gives.

Usage:
    random_transforms_ref.py S0 S1 PHRASE_LENGTH OP ARGS... -- NOTE...

S0 S1 seed the context the transform draws from (for "chords", which draws
from the process-wide generator, they seed that generator). Each NOTE is
"start,length,value,rendered,level,flags" with flags bit 1 selected and bit 2
locked; the octave is 0. OP and its ARGS:

    positions ONLY MODE AMOUNT
    eventpositions ONLY MODE AMOUNT TOLERANCE
    velocities ONLY AMOUNT
    eventvelocities ONLY AMOUNT TOLERANCE
    remove
    add
    chords ONLY COUNT TOLERANCE
    pitch ONLY MAXIMUM MODE UP DOWN
    lengths UNIT

Output: one line per note, "start length value rendered level expression",
the expression as single-precision bits in hex, then "state S0 S1".

The position transforms end with a sort and the overlap pass; this script
models only the pass's cut at the phrase end, so inputs for them must keep
notes of one rendered note apart and inside the phrase.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

SELECTED = 1
LOCKED = 2


class Note:
    def __init__(self, token):
        start, length, value, rendered, level, flags = (int(v) for v in token.split(","))
        self.start = start
        self.length = length
        self.value = value
        self.rendered = rendered
        self.level = level
        self.flags = flags
        self.expression = 1.0

    def copy(self):
        other = Note("0,0,0,0,0,0")
        other.__dict__.update(self.__dict__)
        return other

    def selected(self):
        return (self.flags & SELECTED) != 0

    def locked(self):
        return (self.flags & LOCKED) != 0


class Rnd:
    def __init__(self, s0, s1):
        self.state = [s0, s1]

    def out(self):
        return x.step(self.state)

    def flt(self):
        return x.float_draw(self.out())

    def float_between(self, a, b):
        return x.float_between(self.out(), a, b)

    def int_between(self, a, b):
        return x.int_between(self.out(), a, b)

    def mutate(self, v, amount, lo, hi):
        return x.mutate(self.out(), v, amount, lo, hi)

    def fraction15(self):
        return ((self.out() >> 32) & 0x7FFF) / 32768.0


def velocity_of(level):
    if level >= 0:
        return level
    return {-1: 127, -2: 100, -3: 76}.get(level, 100)


def wrap8(v):
    v &= 0xFF
    return v - 256 if v & 0x80 else v


def pick(xv, n):
    # x is a single-precision draw, so x times the count is one too.
    if xv < 0:
        return 0
    if xv > 0.999:
        return n - 1
    return int(x.f32(xv * n))


def groups(notes, phrase_length, tolerance):
    """Groups as lists of note indexes, with their lock and mean velocity."""
    order = sorted(range(len(notes)), key=lambda i: notes[i].start)
    out = []
    i = 0
    while i < len(order):
        first = notes[order[i]].start
        end = i + 1
        while (end < len(order)
               and first - tolerance <= notes[order[end]].start <= first + tolerance):
            end += 1
        members = order[i:end]
        length = (notes[order[end]].start if end < len(order) else phrase_length) - first
        total = 0.0
        for k in members:
            total = x.f32(total + x.f32(velocity_of(notes[k].level) / 127.0))
        mean = x.f32(total / len(members))
        locked = any(notes[k].locked() for k in members)
        if length >= 0:
            out.append((members, locked, mean))
        i = end
    return out


def finish_positions(notes, phrase_length):
    notes.sort(key=lambda n: (n.start, n.value))
    for n in notes:
        if n.start + n.length > phrase_length:
            n.length = phrase_length - n.start


def move_start(n, d):
    n.start = max(0, n.start + int(d))


def change_length(n, d):
    n.length = max(32, n.length + int(d))


def positions(notes, phrase_length, rnd, only, mode, amount):
    if amount == 0:
        return
    mode = mode if mode in (1, 2) else 0
    for n in notes:
        if n.locked() or (only and not n.selected()):
            continue
        if mode in (0, 2):
            move_start(n, rnd.float_between(-amount, amount))
        if mode in (1, 2):
            change_length(n, rnd.float_between(-amount, amount))
    finish_positions(notes, phrase_length)


def event_positions(notes, phrase_length, rnd, only, mode, amount, tolerance):
    if amount == 0:
        return
    mode = mode if mode in (1, 2) else 0
    for members, locked, _ in groups(notes, phrase_length, tolerance):
        if locked:
            continue
        d1 = rnd.float_between(-amount, amount)
        d2 = rnd.float_between(-amount, amount)
        for k in members:
            n = notes[k]
            if only and not n.selected():
                continue
            if mode == 0:
                move_start(n, d1)
            elif mode == 1:
                change_length(n, d1)
            else:
                move_start(n, d1)
                change_length(n, d2)
    finish_positions(notes, phrase_length)


def velocities(notes, rnd, only, amount):
    if amount == 0:
        return
    for n in notes:
        if n.locked() or (only and not n.selected()):
            continue
        v = rnd.mutate(float(velocity_of(n.level)), amount, 0.0, 127.0)
        n.level = int(v)
        n.expression = x.f32(v / 127.0)


def event_velocities(notes, phrase_length, rnd, only, amount, tolerance):
    if amount == 0:
        return
    for members, locked, mean in groups(notes, phrase_length, tolerance):
        if locked:
            continue
        v = rnd.mutate(mean, amount, 0.0, 1.0)
        for k in members:
            if only and not notes[k].selected():
                continue
            notes[k].level = int(x.f32(v * 127.0))
            notes[k].expression = v


def remove(notes, rnd):
    if not notes:
        return
    i = rnd.int_between(0, len(notes))
    if i < len(notes):
        del notes[i]


def snap_ceil(position, grid):
    return -(-position // grid) * grid


def add(notes, phrase_length, rnd):
    candidate = None
    gap_start, gap_end = 0, phrase_length
    if notes:
        starts = [n.start for n in notes]
        gaps = [starts[i + 1] - starts[i] for i in range(len(starts) - 1)]
        gaps.append(phrase_length - starts[-1])
        largest = max(gaps + ([starts[0]] if starts[0] > 0 else []))
        candidates = []
        if starts[0] > 0 and starts[0] >= largest:
            candidates.append(-1)
        candidates += [i for i, g in enumerate(gaps) if g >= largest]
        b = rnd.int_between(0, len(candidates))
        candidate = candidates[min(b, len(candidates) - 1)]
        if candidate == -1:
            gap_start, gap_end = 0, starts[0]
        else:
            gap_start = starts[candidate]
            gap_end = starts[candidate + 1] if candidate + 1 < len(starts) else phrase_length
    gap = gap_end - gap_start
    if gap >= 512:
        grid = 256
    elif gap >= 256:
        grid = 128
    elif gap >= 128:
        grid = 64
    elif gap >= 64:
        grid = 32
    else:
        grid = 256
    h0 = 0 if candidate is None or candidate == -1 else snap_ceil(gap_start + grid, grid)
    steps = int((snap_ceil(gap_end - grid, grid) - h0) / grid)
    start = h0
    if steps != 0:
        start = h0 + grid * rnd.int_between(0, steps + 1)
    if start >= phrase_length:
        return
    if candidate is None:
        note = Note("%d,%d,60,60,-1,0" % (start, gap_end - start))
    else:
        note = notes[max(candidate, 0)].copy()
        note.start = start
        if start + note.length > phrase_length:
            note.length = phrase_length - start
    place = len(notes)
    for i, n in enumerate(notes):
        if n.start > start:
            place = i
            break
    notes.insert(place, note)


def chords(notes, phrase_length, rnd, only, count, tolerance):
    found = groups(notes, phrase_length, tolerance)

    def same(a, b):
        if len(a) != len(b):
            return False
        return all(any(notes[j].value == notes[i].value for j in b) for i in a)

    candidates = []
    for k in range(1, len(found)):
        if not same(found[k][0], found[k - 1][0]):
            continue
        if not found[k][1]:
            candidates.append(k)
        elif not found[k - 1][1] and (k - 1) not in candidates:
            candidates.append(k - 1)
    for _ in range(count):
        if not candidates:
            break
        k = candidates.pop(pick(rnd.fraction15(), len(candidates)))
        m = rnd.int_between(-4, 5)
        if m == 0:
            m = rnd.int_between(-4, 5)
        offset = m if m != 0 else -2
        for i in found[k][0]:
            if only and not notes[i].selected():
                continue
            notes[i].value = wrap8(notes[i].value + offset)


def pitch(notes, rnd, only, maximum, mode, up, down):
    if up == 0 and down == 0:
        return
    bits = 7 if mode == 0 else 12
    offsets = [b + 1 for b in range(bits) if up & (1 << b)]
    offsets += [-(b + 1) for b in range(bits) if down & (1 << b)]
    candidates = [i for i, n in enumerate(notes)
                  if not n.locked() and (n.selected() or not only)]
    if maximum > 0:
        while len(candidates) > maximum:
            del candidates[pick(rnd.flt(), len(candidates))]
    for i in candidates:
        # Each pick draws even when the masks leave no offset; the note then
        # stays as it is.
        chosen = pick(rnd.flt(), len(offsets))
        if not offsets:
            continue
        offset = offsets[chosen]
        notes[i].value = wrap8(notes[i].value + offset)
        if mode != 0:
            notes[i].rendered += offset


def lengths(notes, phrase_length, rnd, unit):
    if unit <= 0:
        return
    for i, n in enumerate(notes):
        nxt = notes[i + 1].start if i + 1 < len(notes) else phrase_length
        units = int((nxt - n.start) / unit)
        # never a negative length, even for a note past the phrase end
        n.length = max(0, unit * rnd.int_between(1, units))


def main(argv):
    split = argv.index("--")
    head, tokens = argv[:split], argv[split + 1:]
    rnd = Rnd(int(head[0], 0), int(head[1], 0))
    phrase_length = int(head[2])
    op = head[3]
    a = head[4:]
    notes = [Note(t) for t in tokens]
    if op == "positions":
        positions(notes, phrase_length, rnd, a[0] == "1", int(a[1]), float(a[2]))
    elif op == "eventpositions":
        event_positions(notes, phrase_length, rnd, a[0] == "1", int(a[1]), float(a[2]), int(a[3]))
    elif op == "velocities":
        velocities(notes, rnd, a[0] == "1", float(a[1]))
    elif op == "eventvelocities":
        event_velocities(notes, phrase_length, rnd, a[0] == "1", float(a[1]), int(a[2]))
    elif op == "remove":
        remove(notes, rnd)
    elif op == "add":
        add(notes, phrase_length, rnd)
    elif op == "chords":
        chords(notes, phrase_length, rnd, a[0] == "1", int(a[1]), int(a[2]))
    elif op == "pitch":
        pitch(notes, rnd, a[0] == "1", int(a[1]), int(a[2]), int(a[3], 0), int(a[4], 0))
    elif op == "lengths":
        lengths(notes, phrase_length, rnd, int(a[0]))
    else:
        raise SystemExit("unknown operation " + op)
    for n in notes:
        print("%d %d %d %d %d %08x" % (n.start, n.length, n.value, n.rendered, n.level,
                                       x.f32_bits(x.f32(n.expression))))
    print("state %016x %016x" % (rnd.state[0], rnd.state[1]))


if __name__ == "__main__":
    main(sys.argv[1:])
