#!/usr/bin/env python3
"""Reference of the Markov model's learning from a Standard MIDI File,
written from the description of the model, independently of the C++ code.

mido reads the file; the notes are grouped per track chunk and channel as the
file analysis groups them, then learnt: starts, lengths and distances at 256
ticks per quarter, the scale and its moved or dropped notes, scale steps, the
trimmed last note and the note groups.

  markov_learn_ref.py groups FILE
      prints "groups N" (the number of note groups)
  markov_learn_ref.py weights FILE MASK...
      prints "weights MASK w0 .. w11": the pitch-class weights of the notes
      of each mask (the sums of their lengths)
  markov_learn_ref.py learn FILE THRESHOLD COMBO... [--scale MASK=ROOT:O1,O2,..]...
      COMBO is MASK:OPTION:DROP; a combination that needs the scale
      database's best scale takes it from --scale (the caller looks it up
      for the printed weights). Prints one model per combination:
        model MASK OPTION DROP
        status S
        scale BASE_NOTE D0 D1 ...
        n NOTE ADJUST VELOCITY LENGTH DISTANCE GROUP_LENGTH MAIN_OFFSET PITCH START TRACK SUBS
        s NOTE ADJUST VELOCITY LENGTH DISTANCE PITCH START TRACK      (sub-notes of the n above)
        end
      SUBS is -1 for a plain note.
"""
import sys

import mido

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1


def clamp32(v):
    return max(INT32_MIN, min(INT32_MAX, v))


def int8(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


def int16(v):
    v &= 0xFFFF
    return v - 65536 if v >= 32768 else v


class Group:
    def __init__(self, channel, name):
        self.channel = channel
        self.name = name
        self.notes = []  # [time, length, note, velocity]
        self.open = {}


def read_file(path):
    """The file analysis: (division, valid, end_time, groups)."""
    mid = mido.MidiFile(path)
    division = mid.ticks_per_beat
    tempo = 120.0
    groups = []
    fmt = mid.type
    for track in mid.tracks:
        track_name = ""
        instrument_name = ""
        current = -1
        now = 0

        def find(channel):
            nonlocal current
            if current == -1:
                for g in groups:
                    if g.channel == channel and g.name in (track_name, instrument_name):
                        return g
            else:
                if groups[current].channel == channel:
                    return groups[current]
                for g in groups:
                    if g.channel == channel and (fmt == 0 or g.name in (track_name, instrument_name)):
                        return g
            name = track_name or instrument_name or "Track"
            groups.append(Group(channel, name))
            current = len(groups) - 1
            return groups[-1]

        for msg in track:
            now += msg.time
            if msg.type == "track_name":
                track_name = msg.name
            elif msg.type == "instrument_name":
                instrument_name = msg.name
                if groups and groups[-1].name in ("", "Track"):
                    groups[-1].name = msg.name
            elif msg.type == "set_tempo":
                tempo = 60000000.0 / msg.tempo if msg.tempo else float("inf")
            elif msg.type == "note_on" and msg.velocity > 0:
                g = find(msg.channel)
                g.notes.append([now, 0, msg.note, msg.velocity])
                g.open.setdefault(msg.note, []).append(len(g.notes) - 1)
            elif msg.type in ("note_on", "note_off"):
                g = find(msg.channel)
                queue = g.open.get(msg.note)
                if queue:
                    n = g.notes[queue.pop(0)]
                    n[1] = max(now - n[0], (division + 255) // 256)
    end_time = 0
    for g in groups:
        for t, length, _, _ in g.notes:
            end_time = max(end_time, t + length)
    valid = tempo > 0 and division > 0
    return division, valid, end_time, groups


def collect(info, mask):
    """Notes of the masked groups at 256 ticks per quarter, sorted by start
    (file order among equal starts), with distances."""
    division, _, end_time, groups = info
    if mask == 0:
        mask = 1
    notes = []
    for i in range(31):
        if mask & (1 << i) and i < len(groups):
            for t, length, pitch, velocity in groups[i].notes:
                ln = clamp32(length * 256 // division)
                notes.append({
                    "note": pitch, "adjust": 0, "velocity": int8(velocity),
                    "length": ln if ln != 0 else 1, "distance": 0,
                    "group_length": 0, "main_offset": 0, "subs": None,
                    "pitch": 0, "start": clamp32(t * 256 // division), "track": i,
                })
    notes.sort(key=lambda n: n["start"])
    file_end = clamp32(end_time * 256 // division)
    for k, n in enumerate(notes):
        nxt = notes[k + 1]["start"] if k + 1 < len(notes) else file_end
        n["distance"] = clamp32(nxt - n["start"])
    return notes


def weights_of(notes):
    w = [0] * 12
    for n in notes:
        w[n["note"] % 12] += max(n["length"], 0)
    return w


def analyze(notes, option, drop, db_scale):
    """Chooses the scale and converts pitches to steps; returns
    (notes, scale, base_note) or None when the database scale is needed."""
    for n in notes:
        n["pitch"] = n["note"]
    if option == 0:
        w = [1000] * 12
    else:
        w = weights_of(notes)
        if option == 2 or sum(1 for x in w if x) < 7:
            if db_scale is None:
                return None
            root, offsets = db_scale
            w = [0] * 12
            for o in offsets:
                w[(root + o) % 12] = 1000
        elif option == 1:
            while sum(1 for x in w if x) > 7:
                smallest = min(x for x in w if x)
                w[w.index(smallest)] = 0

    def allowed(p):
        return w[p % 12] != 0

    if drop:
        notes = [n for n in notes if allowed(n["note"])]
    else:
        for n in notes:
            p = n["note"]
            if allowed(p):
                continue
            if allowed(p - 1):
                n["note"], n["adjust"] = p - 1, 1
            elif allowed(p + 1):
                n["note"], n["adjust"] = p + 1, -1
            else:
                lower = next((q for q in range(p - 1, max(p - 11, 0) - 1, -1) if allowed(q)), None)
                upper = next((q for q in range(p + 1, min(p + 11, 127) + 1) if allowed(q)), None)
                if lower is not None and (upper is None or p - lower < upper - p):
                    new = lower
                elif upper is not None:
                    new = upper
                else:
                    n["note"], n["adjust"] = 0, 0
                    continue
                n["note"], n["adjust"] = new, int8(p - new)
    classes = [c for c in range(12) if w[c]]
    b = classes[0]
    scale = [c - b for c in classes]
    base = b + 48
    s = len(scale)
    for n in notes:
        rel = n["note"] - base
        d = scale.index(rel % 12) if rel % 12 in scale else -1
        n["note"] = int16(s * (rel // 12) + d)
    return notes, scale, base


def preprocess(notes, threshold):
    if not notes:
        return notes
    last = notes[-1]
    if last["distance"] == 0:
        last["distance"] = last["length"]
    if len(notes) >= 4 and notes[-1]["length"] > 2048:
        notes.pop()
        while notes and notes[-1]["distance"] < threshold:
            notes.pop()
    out = []
    j = 0
    while j < len(notes):
        if notes[j]["distance"] >= threshold:
            out.append(notes[j])
            j += 1
            continue
        end = j
        while end < len(notes) - 1 and notes[end]["distance"] < threshold:
            end += 1
        group = notes[j:end + 1]
        main = max(range(len(group)), key=lambda k: (group[k]["note"], -k))
        m = group[main]
        span = sum(g["distance"] for g in group)
        group_length = max((g["length"] for g in group[1:]), default=0)
        main_offset = sum(g["distance"] for g in group[:main])
        subs = []
        offset = 0
        for k, g in enumerate(group):
            if k != main:
                sub = dict(g)
                sub["note"] = int16(g["pitch"] - m["pitch"])
                sub["velocity"] = int8(g["velocity"] - m["velocity"])
                sub["distance"] = clamp32(offset)
                subs.append(sub)
            offset += g["distance"]
        m["distance"] = clamp32(span)
        m["group_length"] = group_length
        m["main_offset"] = clamp32(main_offset)
        m["subs"] = subs
        out.append(m)
        j = end + 1
    if out:
        tail = out[-1]
        tail["distance"] = max(tail["distance"], tail["length"], tail["group_length"])
    return out


def print_model(mask, option, drop, status, scale, base, notes):
    print(f"model {mask} {option} {drop}")
    print(f"status {status}")
    print("scale " + " ".join(str(x) for x in [base] + scale))
    for n in notes:
        subs = -1 if n["subs"] is None else len(n["subs"])
        print("n %d %d %d %d %d %d %d %d %d %d %d" % (
            n["note"], n["adjust"], n["velocity"], n["length"], n["distance"],
            n["group_length"], n["main_offset"], n["pitch"], n["start"], n["track"], subs))
        for s in n["subs"] or []:
            print("s %d %d %d %d %d %d %d %d" % (
                s["note"], s["adjust"], s["velocity"], s["length"], s["distance"],
                s["pitch"], s["start"], s["track"]))
    print("end")


def main(argv):
    command, path = argv[1], argv[2]
    info = read_file(path)
    if command == "groups":
        print(f"groups {len(info[3])}")
        return 0
    if command == "weights":
        for mask in argv[3:]:
            w = weights_of(collect(info, int(mask)))
            print(f"weights {mask} " + " ".join(str(x) for x in w))
        return 0
    threshold = int(argv[3])
    combos = []
    scales = {}
    args = argv[4:]
    k = 0
    while k < len(args):
        if args[k] == "--scale":
            mask, scale_text = args[k + 1].split("=")
            root, offsets = scale_text.split(":")
            scales[int(mask)] = (int(root), [int(x) for x in offsets.split(",")])
            k += 2
        else:
            combos.append(tuple(int(x) for x in args[k].split(":")))
            k += 1
    if not info[1]:
        for mask, option, drop in combos:
            print(f"model {mask} {option} {drop}\nstatus -1\nend")
        return 0
    for mask, option, drop in combos:
        notes = collect(info, mask)
        result = analyze(notes, option, drop, scales.get(mask))
        if result is None:
            print(f"error: mask {mask} needs the database scale", file=sys.stderr)
            return 2
        notes, scale, base = result
        notes = preprocess(notes, threshold)
        status = 0 if notes else -1
        print_model(mask, option, drop, status, scale, base, notes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
