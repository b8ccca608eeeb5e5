#!/usr/bin/env python3
"""Independent reference for the group-editing steps of the rhythm
post-processing pass (start offsets, start offsets by selection, lengths,
rests, rests by selection, splitting, joining): a second implementation of
the note groups, the random choice of groups and each step's edits, which
checks the notes that fixed seeds give.

Usage:
    rhythm_pass_ref.py CASE [++ CASE]...
    CASE: PHRASE_LENGTH STEPS [NAME=VALUE]... -- NOTE...

STEPS is a comma-separated list of step numbers 1 to 7, run in the order
given. Each NAME is a setting of the processing (for example
note_split_mode=1, note_split_number_of_notes_percent=0.5); a random state is
given as NAME=S0:S1. Settings not named keep their defaults. Each NOTE is
"start,length,pitch,level[,locked]".

Output, for each case in turn: one line per note of the result in list order,
"start length pitch level" (notes with the same start ordered by pitch),
then a line "end".

Ticks are 256 to a quarter note. Single precision is emulated where the
pass computes in it (the share of groups, the draw-to-index rule).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "UtilityKit", "data"))
import xoroshiro_ref as x  # noqa: E402

DEFAULT_RND = (0x2001DEC171800ABC, 0x1969FEB24FEB6030)

DEFAULTS = {
    "note_start_options": 0,
    "note_start_keep_gap_before_note": 0,
    "note_start_apply_to_first_note": 0,
    "note_start_offset_to_random_direction_number_of_notes_percent": 0.0,
    "note_start_offset_to_random_direction_number_of_notes_rnd": DEFAULT_RND,
    "note_start_offset_to_random_direction": 64,
    "note_start_set_direction": 0,
    "note_start_snap_option": 32,
    "note_start_apply_random_offset_number_of_notes_percent": 0.0,
    "note_start_apply_random_offset_number_of_notes_rnd": DEFAULT_RND,
    "note_start_selection_bits_left": 0x22,
    "note_start_selection_bits_right": 0x22,
    "note_end_keep_rests": 1,
    "note_end_offset_number_of_notes_percent": 0.0,
    "note_end_offset_number_of_notes_rnd": DEFAULT_RND,
    "note_end_offset": 64,
    "note_end_offset_snap_option": 32,
    "note_end_set_mode": 0,
    "note_gap_adjust_mode": 1,
    "note_gap_offset_number_of_notes_percent": 0.0,
    "note_gap_offset_number_of_notes_rnd": DEFAULT_RND,
    "note_gap_offset": 64,
    "note_gap_offset_snap_option": 32,
    "note_gap_set_mode": 0,
    "note_gap_set_gaps_number_of_notes_percent": 0.0,
    "note_gap_set_gaps_number_of_notes_rnd": DEFAULT_RND,
    "note_gap_set_gaps_bits": 0x22,
    "note_split_number_of_notes_percent": 0.0,
    "note_split_number_of_notes_rnd": DEFAULT_RND,
    "note_split_division_option": 64,
    "note_split_mode": 0,
    "note_join_number_of_notes_percent": 0.0,
    "note_join_number_of_notes_rnd": DEFAULT_RND,
    "note_join_mode": 0,
}


class Note:
    def __init__(self, start, length, pitch, level, locked=0):
        self.start = start
        self.length = length
        self.pitch = pitch
        self.level = level
        self.locked = locked
        self.valid = True

    def copy(self):
        n = Note(self.start, self.length, self.pitch, self.level, self.locked)
        n.valid = self.valid
        return n


class Group:
    def __init__(self):
        self.is_rest = 0
        self.start = 0
        self.step = 0
        self.base_start = 0
        self.last_start = 0
        self.end = 0
        self.previous_step = 0
        self.has_locked_note = False
        self.is_first = False
        self.is_last = False
        self.previous_has_locked_note = False
        self.note_indexes = []
        self.note_copies = []

    def span(self):
        return self.end - self.base_start

    def eligible(self):
        return not self.is_rest and not self.has_locked_note


class Rnd:
    """A local copy of a stored state; every draw is one generator step."""

    def __init__(self, words):
        self.state = [words[0], words[1]]

    def flt(self):
        return x.float_draw(x.step(self.state))

    def between(self, a, b):
        return x.int_between(x.step(self.state), a, b)


def draw_to_index(value, n):
    if value < 0:
        return 0
    if value > 0.999:
        return n - 1
    return int(x.f32(value * float(n)))


def share_count(n, percent):
    """trunc(n x percent) in single precision."""
    if n <= 0 or not percent > 0:
        return 0
    product = x.f32(float(n) * x.f32(percent))
    return n if product >= n else int(product)


def random_subset(items, count, rnd):
    if count <= 0:
        return []
    if count >= len(items):
        return list(items)
    remaining = list(items)
    out = []
    for _ in range(count):
        i = draw_to_index(rnd.flt(), len(remaining))
        out.append(remaining.pop(i))
    return out


# --- Note list services -----------------------------------------------------

def sort_notes(notes):
    notes.sort(key=lambda n: (n.start, n.pitch))


def overlap_pass(notes, phrase_length):
    """Cut at the phrase end, resolve same-pitch overlaps, drop the marked."""
    count = len(notes)
    for i in range(count):
        if notes[i].start + notes[i].length > phrase_length:
            notes[i].length = phrase_length - notes[i].start
        pitch = notes[i].pitch if notes[i].valid else -1000
        for j in range(i + 1, count):
            note = notes[i]
            later = notes[j]
            if later.start >= note.start + note.length:
                break
            later_pitch = later.pitch if later.valid else -1000
            if later_pitch != pitch:
                continue
            if later.start == note.start:
                if note.length >= later.length:
                    note.valid = False
                else:
                    later.valid = False
            elif later.start > note.start:
                note.length = later.start - note.start
                break
    return [n for n in notes if n.valid]


def parse_groups(notes, phrase_length, tolerance=16):
    sort_notes(notes)
    groups = []
    c = 0
    while c < len(notes):
        first = notes[c].start
        g = Group()
        j = c
        starts = []
        ends = []
        while j < len(notes) and (j == c or abs(notes[j].start - first) <= tolerance):
            starts.append(notes[j].start)
            ends.append(notes[j].start + notes[j].length)
            if notes[j].locked:
                g.has_locked_note = True
            g.note_indexes.append(j)
            j += 1
        g.start = g.base_start = min(starts)
        g.last_start = max(starts)
        g.end = max(ends)
        nxt = phrase_length if j >= len(notes) else notes[j].start
        g.step = nxt - g.start
        g.is_first = not groups
        g.is_last = j >= len(notes)
        if groups:
            g.previous_step = groups[-1].step
            g.previous_has_locked_note = groups[-1].has_locked_note
        groups.append(g)
        c = j
    return groups


def generate_output(groups, notes, phrase_length):
    out = []
    for g in groups:
        if g.step <= 0 or g.end <= g.base_start:
            continue
        source = g.note_copies if g.note_copies else [notes[i] for i in g.note_indexes]
        for n in source:
            c = n.copy()
            c.start = n.start + g.start - g.base_start
            c.length = g.end - g.base_start
            out.append(c)
    sort_notes(out)
    return overlap_pass(out, phrase_length)


# --- Snapping (plain grids) --------------------------------------------------
# Nearest grid point, a half rounding up; floor and ceiling. Plain grids only:
# the tests give positions of 0 or more.

def snap(tick, grid):
    if grid <= 0:
        return tick
    q = tick + grid // 2
    return q - q % grid


def snap_floor(tick, grid):
    if grid <= 0:
        return tick
    return tick - tick % grid


def snap_ceil(tick, grid):
    if grid <= 0:
        return tick
    return -((-tick) // grid) * grid


# --- The steps ---------------------------------------------------------------

def shift_following(groups, b, d):
    for g in groups[b + 1:]:
        g.start += d


def move_start(s, groups, b, old, new, step1):
    if b > 0:
        p = groups[b - 1]
        if s["note_start_keep_gap_before_note"]:
            p.end += new - old
            p.step += new - old
        elif new < p.start + p.step:
            a = new - p.start
            if a < p.end - p.base_start:
                p.end = p.base_start + a
            p.step = a
    g = groups[b]
    g.start = new
    option = s["note_start_options"]
    if option == 2:
        g.step += old - new
    elif option == 1:
        shift_following(groups, b, new - old)
    elif step1:
        if new < old:
            g.step += old - new
        else:
            over = 0
            if b + 1 < len(groups):
                over = new + g.span() - groups[b + 1].start
            if b + 1 < len(groups) and over > 0:
                g.step = g.span()
                shift_following(groups, b, over)
            else:
                g.step += old - new
    else:
        gap = old + g.step - new
        if gap < g.step and gap < g.span():
            g.end = g.base_start + gap
        g.step = gap


def candidates(groups, first):
    return [i for i in range(first, len(groups)) if groups[i].eligible()]


def step1(s, groups, rnd, notes, phrase_length):
    first = 0 if s["note_start_apply_to_first_note"] else 1
    picks = random_subset(candidates(groups, first), share_count(
        len(candidates(groups, first)),
        s["note_start_offset_to_random_direction_number_of_notes_percent"]), rnd)
    amount = s["note_start_offset_to_random_direction"]
    grid = s["note_start_snap_option"]
    for b in picks:
        g = groups[b]
        if g.end == g.base_start:
            continue
        old = g.start
        e = rnd.between(1, amount) if amount != 0 else 0
        direction = s["note_start_set_direction"]
        if direction == 0:
            e = -abs(e)
        elif direction == 2:
            if rnd.flt() > 0.5:
                e = -abs(e)
        new = max(0, old + e)
        if grid != 0:
            new = snap(new, grid)
            if new == old and amount != 0:
                new = max(0, old + grid if e > 0 else old - grid)
        move_start(s, groups, b, old, new, True)


def mask_values(left, right, fallback):
    out = []
    for k in range(32):
        if (left >> k) & 1:
            out.append(-32 * (k + 1))
        if (right >> k) & 1:
            out.append(32 * (k + 1))
    return out or [fallback]


def step2(s, groups, rnd, notes, phrase_length):
    first = 0 if s["note_start_apply_to_first_note"] else 1
    cand = candidates(groups, first)
    picks = random_subset(cand, share_count(
        len(cand), s["note_start_apply_random_offset_number_of_notes_percent"]), rnd)
    offsets = mask_values(s["note_start_selection_bits_left"],
                          s["note_start_selection_bits_right"], 64)
    for b in picks:
        g = groups[b]
        if g.end == g.base_start:
            continue
        old = g.start
        offset = offsets[draw_to_index(rnd.flt(), len(offsets))]
        move_start(s, groups, b, old, max(0, old + offset), False)


def step3(s, groups, rnd, notes, phrase_length):
    cand = candidates(groups, 0)
    picks = random_subset(cand, share_count(
        len(cand), s["note_end_offset_number_of_notes_percent"]), rnd)
    offset = s["note_end_offset"]
    grid = s["note_end_offset_snap_option"]
    mode = s["note_end_set_mode"]
    for b in picks:
        g = groups[b]
        if g.end == g.base_start:
            continue
        end = g.end
        if mode == 1:
            g.end = groups[b + 1].start if b + 1 < len(groups) else phrase_length
            continue
        if mode == 0:
            d = g.base_start + offset - end
        elif mode == 2:
            d = offset
        else:
            d = rnd.between(1, offset) if offset != 0 else 0
        new = end + d
        if grid != 0:
            new = snap(new, grid)
            if new == end and offset != 0:
                new = end + grid if d > 0 else end - grid
            if new - g.base_start < grid:
                new = g.base_start + grid
        elif new - g.base_start < 32:
            new = g.base_start + 32
        g.end = new
        d = new - end
        if s["note_end_keep_rests"]:
            g.step += d
            shift_following(groups, b, d)


def set_rest(s, groups, b, rest, new):
    g = groups[b]
    if s["note_gap_adjust_mode"]:
        g.step += new - rest
        shift_following(groups, b, new - rest)
    else:
        g.end = g.base_start + max(32, g.step - new)


def step4(s, groups, rnd, notes, phrase_length):
    cand = candidates(groups, 0)
    picks = random_subset(cand, share_count(
        len(cand), s["note_gap_offset_number_of_notes_percent"]), rnd)
    offset = s["note_gap_offset"]
    grid = s["note_gap_offset_snap_option"]
    mode = s["note_gap_set_mode"]
    for b in picks:
        g = groups[b]
        rest = g.step - g.span()
        if mode == 0:
            new = offset
        elif mode == 1:
            new = max(0, rest + offset)
        else:
            new = max(0, rest + (rnd.between(1, offset) if offset != 0 else 0))
        if grid != 0:
            new = snap(new, grid)
            if new == rest and offset != 0:
                new = rest - grid
        set_rest(s, groups, b, rest, new)


def step5(s, groups, rnd, notes, phrase_length):
    cand = candidates(groups, 0)
    picks = random_subset(cand, share_count(
        len(cand), s["note_gap_set_gaps_number_of_notes_percent"]), rnd)
    rests = mask_values(0, s["note_gap_set_gaps_bits"], 64)
    for b in picks:
        g = groups[b]
        new = rests[draw_to_index(rnd.flt(), len(rests))]
        set_rest(s, groups, b, g.step - g.span(), new)


def split_points(g, d):
    if d <= 0:
        return []
    start = g.start
    end = start + g.span()
    if end <= start:
        return []
    first = snap_ceil(start, d)
    if first == start:
        first = snap(start + d, d)
    last = snap_floor(end, d)
    if last == end:
        last = snap(end - d, d)
    out = []
    p = first
    while p <= last:
        out.append(p)
        p = snap(p + d, d)
    return out


def split_group(g, p, notes):
    r = Group()
    r.start = r.base_start = r.last_start = p
    r.step = g.start + g.step - p
    r.end = g.end
    r.previous_step = g.previous_step
    r.has_locked_note = g.has_locked_note
    r.is_last = g.is_last
    r.previous_has_locked_note = g.previous_has_locked_note
    r.is_first = False
    source = g.note_copies if g.note_copies else [notes[i] for i in g.note_indexes]
    for n in source:
        c = n.copy()
        end = n.start + n.length
        c.start = p
        c.length = end - p
        r.note_copies.append(c)
    for n in source:
        if n.start + n.length > p:
            n.length = p - n.start
    g.end = p
    g.step = p - g.start
    g.is_last = False
    return r


def step6(s, groups, rnd, notes, phrase_length):
    d = s["note_split_division_option"]
    total = sum(len(split_points(g, d)) for g in groups if g.eligible())
    n = share_count(total, s["note_split_number_of_notes_percent"])
    for _ in range(n):
        threshold = 0
        if s["note_split_mode"] == 0:
            threshold = max((g.span() for g in groups), default=0)
        cand = []
        for i, g in enumerate(groups):
            if g.eligible() and g.span() >= threshold:
                cand.extend((i, p) for p in split_points(g, d))
        if not cand:
            continue
        i, p = cand[draw_to_index(rnd.flt(), len(cand))]
        groups.insert(i + 1, split_group(groups[i], p, notes))


def step7(s, groups, rnd, notes, phrase_length):
    def counted(i):
        return (not groups[i - 1].is_rest and not groups[i].is_rest
                and not groups[i - 1].has_locked_note)

    n = share_count(sum(1 for i in range(1, len(groups)) if counted(i)),
                    s["note_join_number_of_notes_percent"])
    while n > 0:
        every = [i for i in range(1, len(groups)) if groups[i].eligible()]
        if s["note_join_mode"] == 1:
            cand = every
        else:
            sums = [groups[i - 1].step + groups[i].step for i in range(1, len(groups))
                    if counted(i)]
            if not sums:
                cand = []
            elif min(sums) == 0:
                cand = every
            else:
                m = min(sums)
                cand = [i for i in every if groups[i - 1].step + groups[i].step <= m]
        if not cand:
            break
        i = cand[draw_to_index(rnd.flt(), len(cand))]
        second = rnd.flt()
        a = groups[i - 1]
        b = groups[i]
        if second > 0.5:
            b.start = a.start
            b.step += a.step
            b.end += a.step
            del groups[i - 1]
        else:
            a.end = a.step + a.base_start + (b.end - b.base_start)
            a.step += b.step
            del groups[i]
        n -= 1


STEPS = {
    1: (step1, "note_start_offset_to_random_direction_number_of_notes"),
    2: (step2, "note_start_apply_random_offset_number_of_notes"),
    3: (step3, "note_end_offset_number_of_notes"),
    4: (step4, "note_gap_offset_number_of_notes"),
    5: (step5, "note_gap_set_gaps_number_of_notes"),
    6: (step6, "note_split_number_of_notes"),
    7: (step7, "note_join_number_of_notes"),
}


def run_step(number, s, notes, phrase_length):
    function, prefix = STEPS[number]
    if not s[prefix + "_percent"] > 0:
        return notes
    groups = parse_groups(notes, phrase_length)
    rnd = Rnd(s[prefix + "_rnd"])
    function(s, groups, rnd, notes, phrase_length)
    return generate_output(groups, notes, phrase_length)


def parse_value(name, text):
    if name.endswith("_rnd"):
        a, b = text.split(":")
        return (int(a, 0) & x.MASK64, int(b, 0) & x.MASK64)
    if name.endswith("_percent"):
        return x.f32(float(text))
    return int(text, 0)


def run_case(argv):
    split = argv.index("--")
    head, tail = argv[:split], argv[split + 1:]
    phrase_length = int(head[0])
    steps = [int(v) for v in head[1].split(",") if v]
    settings = dict(DEFAULTS)
    for item in head[2:]:
        name, value = item.split("=", 1)
        if name not in settings:
            raise SystemExit("unknown setting " + name)
        settings[name] = parse_value(name, value)
    notes = [Note(*(int(v) for v in token.split(","))) for token in tail]
    for number in steps:
        notes = run_step(number, settings, notes, phrase_length)
    for n in notes:
        print("%d %d %d %d" % (n.start, n.length, n.pitch, n.level))
    print("end")


def main(argv):
    case = []
    for arg in argv + ["++"]:
        if arg == "++":
            run_case(case)
            case = []
        else:
            case.append(arg)


if __name__ == "__main__":
    main(sys.argv[1:])
