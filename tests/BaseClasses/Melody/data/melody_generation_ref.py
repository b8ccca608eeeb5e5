#!/usr/bin/env python3
"""Independent reference of the melody model's random generation, on the
tests' xoroshiro128+ reference (tests/UtilityKit/data/xoroshiro_ref.py).
Every command prints what it made, then the generator states it ends with.

  melody_generation_ref.py variations GEN0 GEN1 GLOBAL0 GLOBAL1 LENGTH CHORDS P1 .. P13
      Random variations for a new section of LENGTH ticks; CHORDS 1 when the
      model follows chords. P1..P13 are the model's probabilities: horizontal
      offset, vertical offset, horizontal inversion, vertical inversion,
      contour, rest, held note, rhythm displacement, lead-in notes, split
      long notes, transpose notes, simplify, connecting notes.
  melody_generation_ref.py segments GEN0 GEN1 LENGTH M R NUM DEN MODE P1 .. P13
      The sections and the letters' drawn options of a random melody
      (no scale, chords not followed, density range 0.4..0.7, repetition
      0..0.2, returning 0..0.2, steps/leaps 0.4..0.6 unless the options
      --density LO HI, --repetition LO HI, --returning LO HI,
      --steps LO HI follow), pattern mode MODE; --chords follows the chord
      track Am D F E (one 4/4 bar each, C major degrees).
  melody_generation_ref.py transpose S0 S1 COUNT DIRECTION STEPS PITCH...
      The pitches after the transposition of notes of those pitches.
  melody_generation_ref.py variation KIND S0 S1 LENGTH P1 P2 P3 NOTE...
      One of the variations displacement (P1 direction, P2 mode, P3 shift),
      simplify (P1 steps, P2 the section's scale note count), split (P1
      count) or connect (P1 count, P2 position, P3 note length) on a list of
      LENGTH ticks; a NOTE is START:LENGTH:PITCH[:OFFSET:OCTAVE]. Prints the
      notes sorted by start, pitch and length as
      START:LENGTH:PITCH:OFFSET:OCTAVE:VELOCITY (then for simplify "scale
      notes N").
  melody_generation_ref.py motive SPEC_JSON
  melody_generation_ref.py formula SPEC_JSON
      The option-driven and the formula-driven motive note generators on
      notes starting at "starts". SPEC_JSON holds the options: "seed",
      "steps_leaps", "repetition", "returning", "after_leap", "low", "high",
      "count", "start_notes", "scale_weights", "up", "down", "chords",
      "chord_options", "chord_list" ([start, length, root degree, root
      offset, [[degree, offset], ...]] each), "signature", "position", and
      for the formula "formula" and "old" (the notes' pitches before).
      Prints INDEX:OFFSET per note, then "formula 'TEXT'" and "message
      none|start", or "result R", then the working context.
  melody_generation_ref.py random-melody S0 S1 COUNT OPTIONS HARMONY LOW HIGH REPETITION ROOT OFFSET...
      "Random Melody Generator" on COUNT rhythm notes in the scale of that
      root and those semitone offsets, drawing from S0 S1 (no chord pulls:
      HARMONY 0 and option bit 2 clear). Prints DEGREE:OCTAVE per note.
  melody_generation_ref.py transition S0 S1 COUNT W1 .. W13 M1 .. M8
      "Markov Melody Generator" on COUNT rhythm notes: the weights of rows
      135 132 130 121 122 536 534 532 212 211 335 331 111 and the offset
      masks of rows opt135 opt132 opt130 opt536 opt534 opt532 opt335 opt331.
      Prints the values.

Sections print as "section LETTER RHYTHM LENGTH SHIFT TRANSPOSE MIRROR
CONTOUR CAESURA_START CAESURA_END CAESURA_KIND", each variation after its
section as "variation TYPE ENABLED P1 P2 P3" (then its two seed words in the
variations command), a letter as "letter DENSITY RSEED0 RSEED1 REPETITION
RETURNING STEPS MSEED0 MSEED1"; floats as single-precision bits in hex. The
states end the output: "gen S0 S1", "global S0 S1" or "context S0 S1".
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as xr  # noqa: E402

MASK64 = (1 << 64) - 1
f32 = xr.f32


def bits(x):
    return "%08x" % xr.f32_bits(x)


class Rng:
    def __init__(self, s0, s1):
        self.state = [s0 & MASK64, s1 & MASK64]

    def word(self):
        return xr.step(self.state)

    def unit(self):
        return xr.float_draw(xr.step(self.state))

    def float_between(self, a, b):
        return xr.float_between(xr.step(self.state), a, b)

    def int_between(self, a, b):
        return xr.int_between(xr.step(self.state), a, b)

    def index(self, n):
        # An integer draw can land on its bound: held to the last entry.
        return min(self.int_between(0, n), n - 1)

    def text(self, name):
        return "%s %d %d" % (name, self.state[0], self.state[1])


# ---- The model's sections ----

class Variation:
    def __init__(self, vtype, p1, p2, p3, seed):
        self.type, self.enabled, self.p = vtype, 1, [p1, p2, p3]
        self.seed = seed


class Section:
    def __init__(self, letter=1, rhythm=1, length=1024):
        self.letter, self.rhythm, self.length = letter, rhythm, length
        self.shift = self.transpose = self.mirror = 0
        self.contour = 1.0
        self.caesura = [-1, -1, 1]
        self.variations = []

    def add_variation(self, vtype, p1, p2, p3, global_rng):
        if any(v.type == vtype for v in self.variations):
            return
        seed = [global_rng.word(), global_rng.word()]
        self.variations.append(Variation(vtype, p1, p2, p3, seed))
        self.variations.sort(key=lambda v: v.type)

    def lines(self, seeds):
        out = ["section %d %d %d %d %d %d %s %d %d %d" % (
            self.letter, self.rhythm, self.length, self.shift, self.transpose, self.mirror,
            bits(self.contour), self.caesura[0], self.caesura[1], self.caesura[2])]
        for v in self.variations:
            line = "variation %d %d %d %d %d" % (v.type, v.enabled, v.p[0], v.p[1], v.p[2])
            if seeds:
                line += " %d %d" % (v.seed[0], v.seed[1])
            out.append(line)
        return out


class Probabilities:
    NAMES = ["hoffset", "voffset", "hinversion", "vinversion", "contour", "rest", "held",
             "displacement", "leadin", "split", "transpose", "simplify", "connecting"]

    def __init__(self, values):
        for name, value in zip(self.NAMES, values):
            setattr(self, name, f32(float(value)))


NOTE_VALUES = [256, 128, 64]


def add_random_variations(section, p, chords, gen, global_rng):
    def hit(prob):
        # No draw at all for a probability of 0 or less.
        return prob > 0 and gen.unit() < prob

    if hit(p.hoffset):
        section.shift = 256 if gen.unit() < 0.5 else 128
    if hit(p.hinversion):
        section.mirror |= 1
    if not chords and hit(p.voffset):
        f = gen.unit()
        n = gen.int_between(1, 3)
        section.transpose = -n if f < 0.5 else n
    if hit(p.contour):
        f = gen.unit()
        v = gen.float_between(0.5, 2.0)
        section.contour = -v if f < 0.5 else v
    if not chords and hit(p.vinversion):
        section.mirror |= 2
    r = gen.unit()
    both = f32(p.rest + p.held)
    if section.length > 512 and both > 0 and r < both:
        section.caesura[2] = 1 if r < p.rest else 2
        section.caesura[1] = section.length
        section.caesura[0] = section.length - (256 if gen.unit() < 0.5 else 512)
    if hit(p.displacement):
        a = 1 if gen.unit() >= 0.5 else 0
        b = 1 if gen.unit() >= 0.5 else 0
        section.add_variation(100, a, b, 0, global_rng)
    if hit(p.leadin):
        n = gen.int_between(1, 3)
        k = gen.index(3)
        section.add_variation(800, n, NOTE_VALUES[k], 0, global_rng)
    if hit(p.split):
        section.add_variation(600, gen.int_between(1, 4), 0, 0, global_rng)
    if hit(p.transpose):
        a = gen.int_between(1, 3)
        b = gen.int_between(0, 3)
        c = gen.int_between(1, 3)
        section.add_variation(400, a, b, c, global_rng)
    if hit(p.simplify):
        section.add_variation(500, gen.int_between(1, 3), 0, 0, global_rng)
    if hit(p.connecting):
        a = gen.int_between(1, 4)
        b = gen.int_between(0, 4)
        k = gen.index(3)
        section.add_variation(700, a, b, NOTE_VALUES[k], global_rng)


# ---- A random melody ----

def beat_length(num, den):
    if not 1 <= num <= 16:
        return 256
    return {1: 1024, 2: 512, 4: 256, 8: 128, 16: 64}.get(den, 256)


def pattern_items(m, r, mode, gen):
    n = max(m, r)
    items = []
    for i in range(n):
        if m == r:
            items.append([i + 1, i + 1])
            continue
        few = min(m, r)
        if few == 1:
            pick = 1
        elif i < few:
            pick = i + 1
        elif mode == 0:
            pick = i % few + 1
        elif mode == 1:
            pick = ((i - few) >> 1) % few + 1
        else:
            pick = 1 + gen.index(few)
        if m > r:
            items.append([i + 1, pick if (few == 1 or i >= few) else i + 1])
        else:
            items.append([pick if (few == 1 or i >= few) else i + 1, i + 1])
    return items


# The chord track of the chord-following cases: Am, D, F, E as C major
# degrees, one 4/4 bar each: (start, length, root degree).
CHORD_ROOTS = [(0, 1024, 5), (1024, 1024, 1), (2048, 1024, 3), (3072, 1024, 2)]


def chord_root(chords, t):
    for start, length, root in chords:
        if start <= t < start + length:
            return root
    return chords[-1][2]


def random_melody(gen, length, m, r, num, den, mode, p, ranges, chords=None):
    out = []
    beat = beat_length(num, den)
    big_b = length // beat
    if m <= 0 or r <= 0:
        m = r = 2
    n = max(m, r)
    if big_b == 0:
        return out, mode
    items = pattern_items(m, r, mode, gen)
    mode = (mode + 1) % 3
    if num == 0:
        num, den = 4, 4
    b = num
    insert = False
    if n * b == big_b:
        pass
    elif n * b > big_b:
        if b >= 2:
            while True:
                before = b
                b //= 2
                if before < 4 or n * b <= big_b:
                    break
        insert = n * b < big_b
    else:
        while n * b / big_b <= 0.125:
            b *= 2
        insert = True
    beats = [b] * len(items)
    # The letters' rhythms take each item's beats before the cut below.
    item_beats = list(beats)
    if n * b > big_b:
        # The item whose running total reaches or passes B takes what is
        # left and ends the pattern, so no section of 0 beats follows.
        total = 0
        for i in range(len(items)):
            if total + beats[i] >= big_b:
                beats[i] = big_b - total
                items, beats = items[:i + 1], beats[:i + 1]
                break
            total += beats[i]
    if insert:
        first = [list(item) for item in items[:n]]
        while big_b - sum(beats) >= num:
            k = gen.index(n)
            at = min(gen.int_between(0, len(items) + 1), len(items))
            items.insert(at, list(first[k]))
            beats.insert(at, b)

    sections = []
    total = 0
    for item, count in zip(items, beats):
        length_beats = big_b - total if total + count > big_b else count
        sections.append(Section(item[0], item[1], length_beats * beat))
        total += count

    letters = []
    for j in range(max(n, 1)):
        density = gen.float_between(*ranges["density"])
        rseed = [gen.word(), gen.word()]
        repetition = gen.float_between(*ranges["repetition"])
        returning = gen.float_between(*ranges["returning"])
        steps = gen.float_between(*ranges["steps"])
        gen.word()
        gen.word()
        if j < len(item_beats) and item_beats[j] != 0:
            rseed = [gen.word(), gen.word()]
        mseed = [gen.word(), gen.word()]
        if len(letters) < 8:
            letters.append((density, rseed, repetition, returning, steps, mseed))

    rest = big_b - sum(s.length for s in sections) // beat
    if rest > 0:
        sections.append(Section(0, 0, rest * beat))
    starts = []
    for section in sections:
        starts.append(sum(x.length for x in sections[:len(starts)]))
    for i, section in enumerate(sections):
        add_random_variations(section, p, chords is not None, gen, Rng(0, 0))
        if chords is not None and section.letter != 0:
            first = next(j for j in range(i + 1) if sections[j].letter == section.letter)
            if first < i:
                section.transpose = chord_root(chords, starts[i]) - \
                    chord_root(chords, starts[first])
    if sections:
        sections[0].transpose = 0
        sections[0].mirror = 0
    for s in sections:
        out += s.lines(False)
    for density, rseed, repetition, returning, steps, mseed in letters:
        out.append("letter %s %s %s %s %s %s" % (
            bits(density), "%d %d" % tuple(rseed),
            bits(repetition), bits(returning), bits(steps), "%d %d" % tuple(mseed)))
    return out, mode


# ---- Transposed notes ----

def transpose_notes(pitches, count, direction, steps, ctx):
    if not pitches or count <= 0:
        return pitches
    a = max(steps, 1)
    for _ in range(count):
        i = ctx.index(len(pitches))
        if direction <= 0:
            pitches[i] += a
        elif direction == 1:
            pitches[i] -= a
        else:
            pitches[i] += -a if ctx.int_between(0, 2) == 1 else a
    return pitches


# ---- Rhythm and shape variations ----

class Note:
    def __init__(self, start, length, pitch, offset=0, octave=0, velocity=1.0):
        self.s, self.l, self.p = start, length, pitch
        self.offset, self.octave, self.v = offset, octave, f32(velocity)

    def copy(self):
        return Note(self.s, self.l, self.p, self.offset, self.octave, self.v)

    def end(self):
        return self.s + self.l

    def text(self):
        return "%d:%d:%d:%d:%d:%s" % (self.s, self.l, self.p, self.offset, self.octave,
                                      bits(self.v))


class Notes:
    def __init__(self, length, notes):
        self.length, self.notes = length, notes

    def sort(self):
        self.notes.sort(key=lambda n: n.s)

    def remove_marked(self):
        self.notes = [n for n in self.notes if n.l >= 0 and n.p != -1000]

    def events(self, skip_marked=False):
        """(start, duration, notes) of every event in time order."""
        self.sort()
        starts = sorted(set(n.s for n in self.notes))
        out = []
        for i, start in enumerate(starts):
            end = starts[i + 1] if i + 1 < len(starts) else self.length
            members = [n for n in self.notes if n.s == start]
            if skip_marked and all(n.p == -1000 for n in members):
                continue
            out.append((start, end - start, members))
        return out

    def events_longer_than(self, minimum):
        return [e for e in self.events(True) if e[1] >= minimum]

    def remove_time(self, position, amount, keep):
        end = position + amount
        for n in self.notes:
            if n.s >= end:
                n.s -= amount
            elif n.s < position:
                if n.end() > end:
                    n.l -= amount
                elif n.end() > position:
                    n.l = position - n.s
            elif keep and n.end() > end:
                n.l = n.end() - end
                n.s = position
            else:
                n.l = -1
        self.remove_marked()

    def insert_time(self, position, amount, at_position, move_only):
        for n in self.notes:
            if at_position:
                if n.s >= position:
                    n.s += amount
                elif not move_only and n.end() >= position:
                    n.l += amount
            else:
                if n.s > position:
                    n.s += amount
                elif not move_only and n.end() > position:
                    n.l += amount
        for n in self.notes:
            if n.s >= self.length:
                n.l = -1
            elif n.end() > self.length:
                n.l = self.length - n.s
        self.remove_marked()

    def move_event_position(self, position, amount):
        for n in self.notes:
            if n.s == position:
                n.s += amount
                n.l -= amount
            elif n.end() == position:
                n.l += amount
        self.remove_marked()


def automatic(d, table):
    for limit, value in table:
        if d >= limit:
            return value
    return 0


def rhythm_displacement(lst, direction, mode, shift, ctx):
    if not lst.notes:
        return
    if direction == 0 and mode == 0:
        events = lst.events_longer_than(256)
        if not events:
            return
        s, d, members = events[ctx.index(len(events))]
        if d == 0 or not members:
            return
        a = shift if shift > 0 else automatic(d, [(1024, 512), (512, 256), (0, 128)])
        lst.remove_time(s + a, a, True)
        return
    events = lst.events()
    s, d, members = events[ctx.index(len(events))]
    if d == 0 or not members:
        return
    if direction == 0:
        a = shift if shift > 0 else automatic(d, [(512, 256), (256, 128), (128, 64), (64, 32)])
        if a > 0:
            lst.move_event_position(s + d, -a)
    elif mode == 0:
        a = shift if shift > 0 else automatic(d, [(256, 256), (128, 128), (64, 64), (32, 32)])
        if a > 0:
            lst.insert_time(s, a, False, False)
    else:
        a = shift if shift > 0 else automatic(d, [(512, 256), (256, 128), (128, 64), (64, 32)])
        if a > 0:
            lst.move_event_position(s, a)


SEVEN_NOTE_IMPORTANCE = [1.0, 0.3, 0.8, 0.3, 1.0, 0.3, 0.6, 0.1, 0.3, 0.3, 0.1, 0.0]
CHROMATIC_IMPORTANCE = [1.0, 0.1, 0.3, 0.1, 0.8, 0.3, 0.1, 1.0, 0.1, 0.3, 0.1, 0.2]


def simplify(lst, steps, scale_count, ctx):
    """Returns the section's scale note count afterwards."""
    if not lst.notes:
        return scale_count
    for _ in range(steps):
        events = lst.events()
        if len(lst.notes) < 2 or len(events) < 2:
            break
        sums = [events[j][1] + events[j + 1][1] for j in range(len(events) - 1)]
        low = min(sums)
        pairs = [j for j, v in enumerate(sums) if v == low]
        j = pairs[ctx.index(len(pairs))]
        if scale_count == 0:
            scale_count = 7
        count = max(1, min(scale_count, 12))
        table = SEVEN_NOTE_IMPORTANCE if scale_count == 7 else CHROMATIC_IMPORTANCE

        def mean(members):
            if not members:
                return 0.0
            total = 0.0
            for n in members:
                total = f32(total + f32(table[n.p % count]))
            return f32(total / len(members))

        (sa, da, ma), (sb, db, mb) = events[j], events[j + 1]
        if mean(ma) > mean(mb):
            lst.remove_time(sb, db, False)
            lst.insert_time(sb, db, True, False)
        else:
            lst.remove_time(sa, da, False)
            lst.insert_time(sa + db, da, True, False)
    return scale_count


def split_long_notes(lst, count, ctx):
    if not lst.notes:
        return
    for _ in range(count):
        events = lst.events()
        longest = max(e[1] for e in events)
        if longest == 0:
            return
        chosen = lst.events_longer_than(longest)
        if not chosen:
            return
        s, _, members = chosen[ctx.index(len(chosen))]
        if not members:
            return
        grid = 256 if longest >= 1024 else 128 if longest >= 512 else 64
        offset = (longest // 2) // grid * grid
        if offset > 0:
            p = s + offset
            for n in list(lst.notes):
                if n.s < p < n.end():
                    rest = n.copy()
                    rest.s, rest.l = p, n.end() - p
                    n.l = p - n.s
                    lst.notes.append(rest)
            lst.sort()


def connect_notes(lst, count, position, length, ctx):
    if not lst.notes or count <= 0:
        return
    snapshot = Notes(lst.length, [n.copy() for n in lst.notes])
    for _ in range(count):
        events = snapshot.events_longer_than(length + 64)
        if len(events) < 2:
            return
        s, d, members = events[ctx.index(len(events) - 1)]
        lst.sort()
        a = [n for n in lst.notes if n.s == s]
        for n in a:
            if n.l > d - length:
                n.l = d - length
        b = [n for n in lst.notes if n.s == s + d]
        avg_a = sum(n.p for n in a) / len(a) if a else 0.0
        avg_b = sum(n.p for n in b) / len(b) if b else 0.0
        step = {0: 1 if avg_b <= avg_a else -1, 1: 1 if avg_b > avg_a else -1, 2: 1,
                3: -1}.get(position, 0)
        for n in b:
            added = n.copy()
            added.s, added.l, added.p = n.s - length, length, n.p + step
            lst.notes.append(added)
        lst.sort()
        for n in members:
            n.p = -1000


def parse_notes(texts):
    notes = []
    for text in texts:
        fields = [int(v) for v in text.split(":")]
        notes.append(Note(*fields))
    return notes


# ---- The motive note generators ----

NO_START = "No allowed start note found. Using I, III, V...\n"


class Motive:
    def __init__(self, fields):
        self.fields = fields
        self.count = fields.get("count", 7)
        self.low, self.high = fields.get("low", -7), fields.get("high", 7)
        self.sw = [f32(v) for v in fields["scale_weights"]]
        self.up = [f32(v) for v in fields["up"]]
        self.down = [f32(v) for v in fields["down"]]
        self.chords = fields.get("chords", False)
        self.options = fields.get("chord_options", 5)
        self.chord_list = fields.get("chord_list")
        self.num, self.den = fields.get("signature", [4, 4])
        self.position = fields.get("position", 0)
        self.ctx = Rng(*fields["seed"])

    def degree(self, n):
        return (n + 50 * self.count) % self.count

    def bar(self):
        if 1 <= self.num <= 16 and self.den in (1, 2, 4, 8, 16):
            return self.num * 1024 // self.den
        return 256

    def on_beat(self, t):
        if self.num not in (4, 8) or self.den not in (1, 2, 4, 8, 16) or t < 0:
            return False
        return t % self.bar() == self.bar() // 2

    def chord_at(self, t):
        """(notes, root) of the chord at t; None without chord data."""
        if self.chord_list is None or not self.chord_list:
            return None
        for start, length, rd, ro, notes in self.chord_list:
            if start <= t < start + length:
                return notes, (rd, ro)
        last = self.chord_list[-1]
        return last[4], (last[2], last[3])

    def required(self, t):
        if not self.chords:
            return False
        o = self.options
        return bool(o & 16 or (o & 4 and t % self.bar() == 0) or (o & 8 and self.on_beat(t)))

    def leap_vector(self, c, sign, weights):
        if self.count < 1:
            return [0.0] * 11
        return [f32(weights[k] * self.sw[self.degree(c + sign * (2 + k))]) for k in range(11)]

    def pick(self, w):
        total = 0.0
        for v in w:
            total = f32(total + v)
        x = f32(total * self.ctx.unit())
        running, k = w[0], 0
        while running <= x:
            if k == 10:
                break
            k += 1
            running = f32(running + w[k])
        return k

    def search(self, chord, n, a, sign, limit):
        """The chord search from (n, a); limit None searches without end."""
        if a * sign < 0 and any(d == self.degree(n) and o == 0 for d, o in chord):
            return n, 0
        if not chord and limit is None:
            return None
        steps = 0
        while limit is None or (n < limit if sign > 0 else n > limit):
            n += sign
            steps += 1
            for d, o in chord:
                if d == self.degree(n):
                    return n, o
            if limit is None and steps >= max(self.count, 1):
                return None
        return None

    def start_candidates(self, first, by_weight):
        options = self.options
        if self.chords and options & 1:
            found = self.chord_at(first + self.position)
            return [found[1]] if found else [(0, 0)]
        if self.chords and options & 2:
            found = self.chord_at(first + self.position)
            return list(found[0]) if found else []
        bits_set = self.fields.get("start_notes", 0)
        return [(i, 0) for i in range(12)
                if bits_set >> i & 1 and (not by_weight or self.sw[i] > 0)]


def generate_melody(m, starts):
    fields = m.fields
    steps_leaps = f32(fields.get("steps_leaps", 0.5))
    repetition = f32(fields.get("repetition", 0.2))
    returning = f32(fields.get("returning", 0.2))
    rule = fields.get("after_leap", 0)
    message = ""
    notes = [None] * len(starts)
    if not starts:
        return notes, "", message
    candidates = m.start_candidates(starts[0], True)
    if not candidates:
        message = NO_START
        candidates = [(0, 0), (2, 0), (4, 0)]
    c, a = candidates[index_of(m.ctx.unit(), len(candidates), 0.999)]
    last_move = 0
    formula = ""
    for i in range(len(starts)):
        notes[i] = (c, a)
        if i == len(starts) - 1:
            break
        t = starts[i + 1] + m.position
        need = m.required(t)
        found = m.chord_at(t)
        chord = found[0] if found else []
        if m.ctx.unit() < repetition and (not need or (c, a) in [tuple(e) for e in chord]):
            formula += "r"
            last_move = 0
            continue
        if i > 0 and m.ctx.unit() < returning:
            target = notes[i - 1]
            if not need or tuple(target) in [tuple(e) for e in chord]:
                last_move = target[0] - c
                c, a = target
                formula += "R"
                continue
        if -1 <= last_move <= 1 or rule == 4:
            d = m.ctx.unit()
            s = m.ctx.unit()
            if s < steps_leaps:
                letters = "udUD" if d > 0.5 else "duDU"
            else:
                letters = "UDud" if d > 0.5 else "DUdu"
        elif rule == 0:
            letters = "dD" if last_move >= 2 else "uU"
        elif rule == 1:
            letters = "udUD" if m.ctx.unit() < 0.5 else "duDU"
        elif rule == 2:
            if m.ctx.unit() < steps_leaps:
                letters = "dDu" if last_move >= 2 else "uUd"
            else:
                letters = "SDdu" if last_move >= 2 else "sUud"
        elif rule == 3:
            letters = "DduU" if last_move >= 2 else "UudD"
        else:
            letters = ""
        result = None
        for letter in letters:
            if letter in "ud":
                sign = 1 if letter == "u" else -1
                limit = m.high if sign > 0 else m.low
                if need:
                    result = m.search(chord, c, a, sign, limit)
                elif a * sign < 0:
                    result = (c, 0)
                elif (c < limit if sign > 0 else c > limit) and m.sw[m.degree(c + sign)] > 0:
                    result = (c + sign, 0)
            else:
                sign = 1 if letter in "Us" else -1
                w = m.leap_vector(c, sign, m.up if sign > 0 else m.down)
                if letter in "sS":
                    w = w[:2] + [0.0] * 9
                for k in range(11):
                    target = c + sign * (2 + k)
                    if (target > m.high) if sign > 0 else (target < m.low):
                        w[k] = 0.0
                total = 0.0
                for v in w:
                    total = f32(total + v)
                if total > 0:
                    k = m.pick(w)
                    n = c + sign * (2 + k)
                    if need:
                        result = m.search(chord, n, a, sign, m.high if sign > 0 else m.low)
                    else:
                        result = (n, 0)
            if result is not None:
                break
        if result is not None:
            move = result[0] - c
            formula += "d" if move == -1 else "r" if move == 0 else "u" if move == 1 else \
                "U" if move >= 2 else "D"
            last_move = move
            c, a = result
        elif i == 0:
            formula += "r"
            last_move = 0
        else:
            back = notes[i - 1]
            formula += "R"
            last_move = back[0] - c
            c, a = back
    return notes, formula[:-1], message


def generate_for_formula(m, starts, old, formula):
    notes = list(old)
    if not starts:
        return notes, 0
    candidates = m.start_candidates(starts[0], False)
    if not candidates:
        candidates = [(0, 0), (2, 0), (4, 0), (5, 0)]
    c, a = candidates[index_of(m.ctx.unit(), len(candidates), 0.999)]
    for i in range(len(starts)):
        notes[i] = (c, a)
        if i == len(starts) - 1:
            return notes, 0
        t = starts[i + 1] + m.position
        found = m.chord_at(t) if m.required(t) else None
        chord = found[0] if found and found[0] else None
        letter = formula[i] if i < len(formula) else ""
        if letter == "r":
            pass
        elif letter == "R":
            if i == 0:
                return notes, -1
            c, a = notes[i - 1]
        elif letter in ("u", "d") and letter:
            sign = 1 if letter == "u" else -1
            if chord is not None:
                found = m.search(chord, c, a, sign, None)
                if found is not None:
                    c, a = found
                    continue
            if a * sign < 0:
                a = 0
            else:
                c += sign
        elif letter in ("U", "D") and letter:
            sign = 1 if letter == "U" else -1
            w = m.leap_vector(c, sign, m.up if sign > 0 else m.down)
            total = 0.0
            for v in w:
                total = f32(total + v)
            k = m.pick(w) if total != 0 else 0
            n = c + sign * (2 + k)
            result = m.search(chord, n, a, sign, None) if chord is not None else None
            c, a = result if result is not None else (n, 0)
        else:
            return notes, -1
    return notes, 0


# ---- The random and transition-table melody callbacks ----

def index_of(r, n, top):
    if r < 0:
        return 0
    if r > top:
        return n - 1
    return int(f32(r * n))


def normalise(d, o, c):
    if d >= c:
        return d - c, o + 1
    if d < 0:
        return d + c, o - 1
    return d, o


def random_melody_callback(ctx, count, options, harmony, low, high, repetition, root, offsets):
    c = len(offsets)
    harmony, repetition = f32(harmony), f32(repetition)
    d, o = 0, 0
    while root + 60 + 12 * o > high:
        o -= 1
    while root + 60 + 12 * o < low:
        o += 1
    notes = []
    for _ in range(count):
        if ctx.unit() < harmony:
            raise SystemExit("chord notes are not modelled here")
        notes.append([d, o])
        if options & 1:
            step = [-3, -2, -1, 1, 2, 3][index_of(ctx.unit(), 6, 0.99)]
        else:
            step = [-2, -1, 1, 2][index_of(ctx.unit(), 4, 0.99)]
        if ctx.unit() < repetition:
            step = 0
        d, o = normalise(d + step, o, c)
        n = root + offsets[d] + 12 * o + 60
        if n < low:
            d += index_of(ctx.unit(), 6, 0.99)
        elif n > high:
            d -= index_of(ctx.unit(), 6, 0.99)
        d, o = normalise(d, o, c)
    if options & 2 and notes:
        up = d >= 5 or (d == 4 and ctx.unit() < 0.5)
        notes[-1] = [0, o + 1 if up else o]
    return notes


# Classes per context in table order: (weight index, offset list index or
# None, kind). Weights: 135 132 130 121 122 | 536 534 532 212 211 | 335 331 111.
# Offset lists: opt135 opt132 opt130 opt536 opt534 opt532 opt335 opt331.
OFFSET_SIGNS = [1, -1, -1, 1, 1, -1, 1, -1]
RISING = [(0, 0, "offset"), (1, 1, "between"), (2, 2, "offset"), (3, None, "second"),
          (4, None, "last")]
FALLING = [(5, 3, "offset"), (6, 4, "between"), (7, 5, "offset"), (8, None, "second"),
           (9, None, "last")]
REPEATED = [(10, 6, "offset"), (11, 7, "offset"), (12, None, "last")]
UNION_ORDER = [0, 3, 4, 6, 1, 2, 5, 7]


def transition_callback(ctx, count, weights, masks):
    weights = [f32(float(w)) for w in weights]
    lists = [[sign * (k + 1) for k in range(11) if mask >> k & 1]
             for sign, mask in zip(OFFSET_SIGNS, masks)]
    values = []
    if count >= 1:
        values.append(0)
    if count >= 2:
        union = []
        for i in UNION_ORDER:
            for v in lists[i]:
                if v not in union:
                    union.append(v)
        if not union:
            values.append(0)
        else:
            if len(union) == 2:
                union.reverse()
            elif len(union) >= 3:
                for i in range(len(union)):
                    j = index_of(ctx.unit(), len(union), 0.999)
                    if j == i:
                        j = i + 1 if i < len(union) - 1 else i - 1
                    union[i], union[j] = union[j], union[i]
            values.append(union[index_of(ctx.unit(), len(union), 0.999)])
    while len(values) < count:
        p, c = values[-2], values[-1]
        classes = RISING if p < c else FALLING if p > c else REPEATED
        total = 0.0
        for w, _, _ in classes:
            total = f32(total + weights[w])
        if total == 0:
            chosen = classes[0]
        else:
            x = f32(ctx.unit() * total)
            chosen = classes[-1]
            running = 0.0
            for entry in classes:
                running = f32(running + weights[entry[0]])
                if running > x:
                    chosen = entry
                    break
        _, which, kind = chosen
        if kind == "second":
            value = p
        elif kind == "last":
            value = c
        elif kind == "between" and c == p + 1 and p < c:
            value = p
        elif kind == "between" and c == p + 2 and p < c:
            value = c - 1
        elif kind == "between" and c == p - 1 and p > c:
            value = p
        elif kind == "between" and c == p - 2 and p > c:
            value = c + 1
        elif not lists[which]:
            value = c
        else:
            offset = lists[which][index_of(ctx.unit(), len(lists[which]), 0.999)]
            value = c + offset
            if kind == "between":
                value = max(value, p + 1) if p < c else min(value, p - 1)
        values.append(value)
    return values


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    args = argv[2:]
    if command == "variations" and len(args) == 19:
        gen = Rng(int(args[0], 0), int(args[1], 0))
        global_rng = Rng(int(args[2], 0), int(args[3], 0))
        section = Section(length=int(args[4]))
        add_random_variations(section, Probabilities(args[6:19]), args[5] == "1", gen,
                              global_rng)
        print("\n".join(section.lines(True)))
        print(gen.text("gen"))
        print(global_rng.text("global"))
        return 0
    if command == "segments" and len(args) >= 21:
        gen = Rng(int(args[0], 0), int(args[1], 0))
        length, m, r, num, den, mode = (int(v) for v in args[2:8])
        p = Probabilities(args[8:21])
        ranges = {"density": (0.4, 0.7), "repetition": (0.0, 0.2), "returning": (0.0, 0.2),
                  "steps": (0.4, 0.6)}
        rest = args[21:]
        chords = None
        while rest:
            if rest[0] == "--chords":
                chords = CHORD_ROOTS
                rest = rest[1:]
                continue
            ranges[rest[0].lstrip("-")] = (float(rest[1]), float(rest[2]))
            rest = rest[3:]
        lines, mode = random_melody(gen, length, m, r, num, den, mode, p, ranges, chords)
        print("\n".join(lines))
        print("mode %d" % mode)
        print(gen.text("gen"))
        return 0
    if command == "transpose" and len(args) >= 5:
        ctx = Rng(int(args[0], 0), int(args[1], 0))
        pitches = [int(v) for v in args[5:]]
        transpose_notes(pitches, int(args[2]), int(args[3]), int(args[4]), ctx)
        print(" ".join(str(v) for v in pitches))
        print(ctx.text("context"))
        return 0
    if command == "variation" and len(args) >= 7:
        kind = args[0]
        ctx = Rng(int(args[1], 0), int(args[2], 0))
        p1, p2, p3 = int(args[4]), int(args[5]), int(args[6])
        lst = Notes(int(args[3]), parse_notes(args[7:]))
        extra = ""
        if kind == "displacement":
            rhythm_displacement(lst, p1, p2, p3, ctx)
        elif kind == "simplify":
            extra = "scale notes %d\n" % simplify(lst, p1, p2, ctx)
        elif kind == "split":
            split_long_notes(lst, p1, ctx)
        elif kind == "connect":
            connect_notes(lst, p1, p2, p3, ctx)
        else:
            raise SystemExit("unknown variation " + kind)
        texts = sorted((n for n in lst.notes), key=lambda n: (n.s, n.p, n.l))
        print(" ".join(n.text() for n in texts))
        print(extra + ctx.text("context"))
        return 0
    if command in ("motive", "formula") and len(args) == 1:
        fields = json.loads(args[0])
        m = Motive(fields)
        starts = fields["starts"]
        if command == "motive":
            notes, formula, message = generate_melody(m, starts)
            tail = "formula '%s'\nmessage %s\n" % (
                formula, "none" if not message else "start" if message == NO_START else "?")
        else:
            old = [tuple(v) for v in fields.get("old", [[0, 0]] * len(starts))]
            notes, result = generate_for_formula(m, starts, old, fields["formula"])
            tail = "result %d\n" % result
        print(" ".join("%d:%d" % tuple(n) for n in notes))
        print(tail + m.ctx.text("context"))
        return 0
    if command == "random-melody" and len(args) >= 10:
        ctx = Rng(int(args[0], 0), int(args[1], 0))
        count, options = int(args[2]), int(args[3])
        harmony, low, high, repetition = float(args[4]), int(args[5]), int(args[6]), \
            float(args[7])
        root = int(args[8])
        offsets = [int(v) for v in args[9:]]
        notes = random_melody_callback(ctx, count, options, harmony, low, high, repetition,
                                       root, offsets)
        print(" ".join("%d:%d" % (d, o) for d, o in notes))
        return 0
    if command == "transition" and len(args) == 24:
        ctx = Rng(int(args[0], 0), int(args[1], 0))
        values = transition_callback(ctx, int(args[2]), args[3:16],
                                     [int(v) for v in args[16:24]])
        print(" ".join(str(v) for v in values))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
