#!/usr/bin/env python3
"""Independent reader and writer of the melody model record 'Melo' (versions
1 to 6) and its letter records 'RhyO' and 'MelO' (versions 1 and 2), on
Python's struct module (little-endian throughout); the letters' note lists
'NLst' go through tests/BaseClasses/Notes/data/nlst_records.py.

  melo_records.py dump FILE
      Prints the one record in FILE as JSON (sorted keys). Exits 1 when it
      does not decode or bytes are left over.
  melo_records.py encode SPEC_JSON FILE
      Writes the record SPEC_JSON describes ("record": "Melo", "RhyO" or
      "MelO"; "version"; fields as dump prints them; missing fields take the
      defaults of a new model) into FILE.
  melo_records.py check FILE SPEC_JSON
      Decodes FILE, encodes SPEC_JSON and compares: exits 0 when the bytes
      are the same, else prints the first field that differs and exits 1.

Seeds are [word0, word1]. In the records of the first versions a seed is one
64-bit value written as two 32-bit halves, high half first; it reads into
both words, and the writer writes word0.
"""
import copy
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "Notes", "data"))
import nlst_records  # noqa: E402

TAG_MELO = struct.unpack(">I", b"Melo")[0]
TAG_RHYO = struct.unpack(">I", b"RhyO")[0]
TAG_MELO_OPTIONS = struct.unpack(">I", b"MelO")[0]

DEFAULT_SEED = [0x2001DEC171800ABC, 0x1969FEB24FEB6030]
SCALE_WEIGHTS = [1.0, 0.5, 0.9, 0.5, 1.0, 0.6, 0.3, 0.5, 0.5, 0.5, 0.5, 0.0]
LEAP_WEIGHTS = [1.0, 0.6, 0.2] + [0.0] * 8

RHYO_DEFAULTS = {"record": "RhyO", "version": 2, "density": 0.2, "method": 0, "randomness": 0.5,
                 "seed": DEFAULT_SEED, "sixteenth_grid": 1, "reserved": [0, 0, 0]}
MELO_OPTION_DEFAULTS = {
    "record": "MelO", "version": 2, "steps_leaps": 0.5, "repetition": 0.2, "returning": 0.2,
    "reserved": 4, "after_leap": 0, "seed": DEFAULT_SEED, "scale_note_count": 7,
    "start_notes": 0, "chord_options": 5, "reserved_tail": [0, 0, 0],
    "leap_up_weights": LEAP_WEIGHTS, "leap_down_weights": LEAP_WEIGHTS,
    "scale_note_weights": SCALE_WEIGHTS,
}
SECTION_DEFAULTS = {"rhythm": 1, "motive": 1, "length": 1024, "shift": 0, "transpose": 0,
                    "mirror": 0, "caesura_start": -1, "caesura_end": -1, "caesura_kind": 1,
                    "contour": 1.0, "reserved": [0, 0, 0.0], "variations": []}
VARIATION_DEFAULTS = {"type": 100, "enabled": 1, "param1": 0, "param2": 0, "param3": 0,
                      "fparam1": 0.0, "fparam2": 0.0, "seed": DEFAULT_SEED}
MODEL_DEFAULTS = {
    "record": "Melo", "version": 6, "rhythm_style": 0, "rhythm_density": [0.4, 0.7],
    "rhythm_method": 0, "rhythm_randomness": 0.5, "octave_offset": 0,
    "steps_leaps": [0.4, 0.6], "repetition": [0.0, 0.2], "returning": [0.0, 0.2],
    "after_leap": 0, "start_notes": 0x15, "note_range": [48, 72], "note_range_steps": [0, 0],
    "note_length": 0, "velocity": 1.0, "mutation": [0x100, 0, 0], "generation": [0, 0],
    "signature": [0, 0], "melody_variety": 2, "rhythm_variety": 2, "scale_note_count": 7,
    "sixteenth_grid": 1, "scale_note_weights": SCALE_WEIGHTS,
    "leap_up_weights": LEAP_WEIGHTS, "leap_down_weights": LEAP_WEIGHTS,
    # horizontal offset, vertical offset, horizontal inversion, vertical
    # inversion, contour, rest, held note, rhythm displacement, lead-in
    # notes, split long notes, simplify, connecting notes, transpose notes
    "probabilities": [0.0, 0.4, 0.0, 0.2, 0.0, 0.0, 0.0, 0.2, 0.2, 0.2, 0.0, 0.2, 0.2],
    "letters": [], "sections": [], "velocity_randomness": 0.0, "velocity_seed": DEFAULT_SEED,
}
LETTER_DEFAULTS = {"notes": {"version": 2, "length": 0, "notes": []}}

SECTION_INTS = ["rhythm", "motive", "length", "shift", "transpose", "mirror",
                "caesura_start", "caesura_end", "caesura_kind"]


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, code):
        size = struct.calcsize("<" + code)
        if self.pos + size > len(self.data):
            raise ValueError("record ends at %d, %d more bytes wanted" % (self.pos, size))
        (value,) = struct.unpack_from("<" + code, self.data, self.pos)
        self.pos += size
        return value

    def takes(self, code, n):
        return [self.take(code) for _ in range(n)]

    def seed(self, wide):
        if wide:
            return [self.take("Q"), self.take("Q")]
        high = self.take("I")
        value = (high << 32) | self.take("I")
        return [value, value]


class Writer:
    def __init__(self):
        self.out = bytearray()

    def put(self, code, value):
        self.out += struct.pack("<" + code, value)

    def puts(self, code, values):
        for v in values:
            self.put(code, v)

    def seed(self, seed, wide):
        if wide:
            self.puts("Q", seed)
        else:
            self.put("I", seed[0] >> 32)
            self.put("I", seed[0] & 0xFFFFFFFF)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def with_defaults(fields, defaults):
    result = copy.deepcopy(defaults)
    result.update(fields)
    return result


# ---- 'RhyO' ----

def read_rhythm(r):
    if r.take("I") != TAG_RHYO:
        raise ValueError("not a 'RhyO' record at %d" % (r.pos - 4))
    version = r.take("I")
    if version not in (1, 2):
        raise ValueError("'RhyO' version %d" % version)
    return {"record": "RhyO", "version": version, "density": r.take("f"), "method": r.take("i"),
            "randomness": r.take("f"), "seed": r.seed(version >= 2),
            "sixteenth_grid": r.take("i"), "reserved": r.takes("I", 3)}


def write_rhythm(w, fields):
    o = with_defaults(fields, RHYO_DEFAULTS)
    w.put("I", TAG_RHYO)
    w.put("I", o["version"])
    w.put("f", o["density"])
    w.put("i", o["method"])
    w.put("f", o["randomness"])
    w.seed(o["seed"], o["version"] >= 2)
    w.put("i", o["sixteenth_grid"])
    w.puts("I", o["reserved"])


# ---- 'MelO' ----

def read_melody(r):
    if r.take("I") != TAG_MELO_OPTIONS:
        raise ValueError("not a 'MelO' record at %d" % (r.pos - 4))
    version = r.take("I")
    if version not in (1, 2):
        raise ValueError("'MelO' version %d" % version)
    o = {"record": "MelO", "version": version, "steps_leaps": r.take("f"),
         "repetition": r.take("f"), "returning": r.take("f"), "reserved": r.take("i"),
         "after_leap": r.take("i"), "seed": r.seed(version >= 2),
         "scale_note_count": r.take("i"), "start_notes": r.take("i"),
         "chord_options": r.take("i"), "reserved_tail": r.takes("I", 3)}
    n = r.take("i")
    if n <= 0:
        raise ValueError("'MelO' leap table size %d" % n)
    o["leap_up_weights"] = r.takes("f", n)
    o["leap_down_weights"] = r.takes("f", n)
    o["scale_note_weights"] = r.takes("f", 12)
    return o


def write_melody(w, fields):
    o = with_defaults(fields, MELO_OPTION_DEFAULTS)
    w.put("I", TAG_MELO_OPTIONS)
    w.put("I", o["version"])
    for key in ("steps_leaps", "repetition", "returning"):
        w.put("f", o[key])
    w.put("i", o["reserved"])
    w.put("i", o["after_leap"])
    w.seed(o["seed"], o["version"] >= 2)
    for key in ("scale_note_count", "start_notes", "chord_options"):
        w.put("i", o[key])
    w.puts("I", o["reserved_tail"])
    # A size of its own (test records with a table that does not match).
    w.put("i", o.get("n", len(o["leap_up_weights"])))
    w.puts("f", o["leap_up_weights"])
    w.puts("f", o["leap_down_weights"])
    w.puts("f", o["scale_note_weights"])


# ---- 'Melo' ----

def read_notes(r):
    start = r.pos
    if len(r.data) - start < 16:
        raise ValueError("'NLst' header cut at %d" % start)
    _, version, _, count = struct.unpack_from("<iiii", r.data, start)
    size = struct.calcsize(nlst_records.NOTE_V1 if version == 1 else nlst_records.NOTE_V2)
    end = start + 16 + max(count, 0) * size
    if end > len(r.data):
        raise ValueError("'NLst' at %d wants %d bytes" % (start, end - start))
    r.pos = end
    return nlst_records.decode(bytes(r.data[start:end]))


def read_model(r):
    if r.take("I") != TAG_MELO:
        raise ValueError("not a 'Melo' record")
    v = r.take("I")
    if not 1 <= v <= 6:
        raise ValueError("'Melo' version %d" % v)
    m = {"record": "Melo", "version": v, "rhythm_style": r.take("i"),
         "rhythm_density": r.takes("f", 2), "rhythm_method": r.take("i"),
         "rhythm_randomness": r.take("f"), "octave_offset": r.take("i"),
         "steps_leaps": r.takes("f", 2), "repetition": r.takes("f", 2),
         "returning": r.takes("f", 2), "after_leap": r.take("i"), "start_notes": r.take("i"),
         "note_range": r.takes("i", 2), "note_range_steps": r.takes("i", 2),
         "note_length": r.take("i"), "velocity": r.take("f"), "mutation": r.takes("I", 3),
         "generation": r.seed(v >= 4)}
    word = r.take("I")
    if word >> 24 != 1:
        raise ValueError("signature word 0x%08X without its version byte" % word)
    m["signature"] = [word & 0xFF, (word >> 8) & 0xFF]
    m["melody_variety"] = r.take("i")
    m["rhythm_variety"] = r.take("i")
    m["scale_note_count"] = r.take("i")
    m["sixteenth_grid"] = r.take("i")
    if v >= 3:
        m["scale_note_weights"] = r.takes("f", 12)
        m["leap_up_weights"] = r.takes("f", 11)
        m["leap_down_weights"] = r.takes("f", 11)
        m["probabilities"] = r.takes("f", 12 + (1 if v >= 5 else 0))
    m["letters"] = []
    for _ in range(r.take("I")):
        m["letters"].append({"notes": read_notes(r), "rhythm": read_rhythm(r),
                             "melody": read_melody(r)})
    m["sections"] = []
    for _ in range(r.take("I")):
        s = {key: r.take("i") for key in SECTION_INTS}
        s["contour"] = r.take("f")
        s["reserved"] = [r.take("I"), r.take("I"), r.take("f")]
        s["variations"] = []
        for _ in range(r.take("I")):
            var = {"type": r.take("i"), "enabled": r.take("i"), "param1": r.take("i"),
                   "param2": r.take("i"), "param3": r.take("i"), "fparam1": r.take("f"),
                   "fparam2": r.take("f"), "seed": r.seed(v >= 4)}
            s["variations"].append(var)
        m["sections"].append(s)
    if v >= 6:
        m["velocity_randomness"] = r.take("f")
        m["velocity_seed"] = r.seed(True)
        if r.pos < len(r.data):
            m["end_mark"] = r.take("H")
    return m


def write_model(w, fields):
    m = with_defaults(fields, MODEL_DEFAULTS)
    v = m["version"]
    w.put("I", TAG_MELO)
    w.put("I", v)
    w.put("i", m["rhythm_style"])
    w.puts("f", m["rhythm_density"])
    w.put("i", m["rhythm_method"])
    w.put("f", m["rhythm_randomness"])
    w.put("i", m["octave_offset"])
    for key in ("steps_leaps", "repetition", "returning"):
        w.puts("f", m[key])
    w.put("i", m["after_leap"])
    w.put("i", m["start_notes"])
    w.puts("i", m["note_range"])
    w.puts("i", m["note_range_steps"])
    w.put("i", m["note_length"])
    w.put("f", m["velocity"])
    w.puts("I", m["mutation"])
    w.seed(m["generation"], v >= 4)
    num, den = m["signature"]
    w.put("I", num | (den << 8) | (1 << 24))
    for key in ("melody_variety", "rhythm_variety", "scale_note_count", "sixteenth_grid"):
        w.put("i", m[key])
    if v >= 3:
        w.puts("f", m["scale_note_weights"])
        w.puts("f", m["leap_up_weights"])
        w.puts("f", m["leap_down_weights"])
        w.puts("f", m["probabilities"][:12 + (1 if v >= 5 else 0)])
    w.put("I", m.get("letter_count", len(m["letters"])))
    for letter in m["letters"]:
        letter = with_defaults(letter, LETTER_DEFAULTS)
        w.out += nlst_records.encode(with_defaults(letter["notes"], LETTER_DEFAULTS["notes"]))
        write_rhythm(w, letter.get("rhythm", {}))
        write_melody(w, letter.get("melody", {}))
    w.put("I", m.get("section_count", len(m["sections"])))
    for s in m["sections"]:
        s = with_defaults(s, SECTION_DEFAULTS)
        for key in SECTION_INTS:
            w.put("i", s[key])
        w.put("f", s["contour"])
        w.put("I", s["reserved"][0])
        w.put("I", s["reserved"][1])
        w.put("f", s["reserved"][2])
        w.put("I", len(s["variations"]))
        for var in s["variations"]:
            var = with_defaults(var, VARIATION_DEFAULTS)
            for key in ("type", "enabled", "param1", "param2", "param3"):
                w.put("i", var[key])
            w.put("f", var["fparam1"])
            w.put("f", var["fparam2"])
            w.seed(var["seed"], v >= 4)
    if v >= 6:
        w.put("f", m["velocity_randomness"])
        w.puts("Q", m["velocity_seed"])
        if m.get("end_mark", 0) is not None:
            w.put("H", m.get("end_mark", 0))


READERS = {TAG_MELO: read_model, TAG_RHYO: read_rhythm, TAG_MELO_OPTIONS: read_melody}
WRITERS = {"Melo": write_model, "RhyO": write_rhythm, "MelO": write_melody}


def decode(data):
    if len(data) < 4:
        raise ValueError("no tag")
    (tag,) = struct.unpack_from("<I", data, 0)
    if tag not in READERS:
        raise ValueError("unknown tag 0x%08X" % tag)
    r = Reader(data)
    record = READERS[tag](r)
    if r.pos != len(data):
        raise ValueError("%d bytes left after the record" % (len(data) - r.pos))
    return record


def encode(fields):
    w = Writer()
    WRITERS[fields.get("record", "Melo")](w, fields)
    return bytes(w.out)


def first_difference(a, b, path=""):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                return "%s.%s present on one side only" % (path, key)
            found = first_difference(a[key], b[key], path + "." + key)
            if found:
                return found
        return None
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return "%s: %d entries against %d" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, "%s[%d]" % (path, i))
            if found:
                return found
        return None
    if a != b:
        return "%s: file %r, expected %r" % (path, a, b)
    return None


def printable(record):
    # Floats as the shortest text that reads back to the same float32.
    if isinstance(record, dict):
        return {k: printable(v) for k, v in record.items()}
    if isinstance(record, list):
        return [printable(v) for v in record]
    if isinstance(record, float):
        return float("%.9g" % record)
    return record


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record = decode(data)
        except ValueError as error:
            print(error)
            return 1
        print(json.dumps(printable(record), sort_keys=True))
        return 0
    if len(argv) == 4 and argv[1] == "encode":
        with open(argv[3], "wb") as f:
            f.write(encode(json.loads(argv[2])))
        return 0
    if len(argv) == 4 and argv[1] == "check":
        with open(argv[2], "rb") as f:
            data = f.read()
        expected = encode(json.loads(argv[3]))
        try:
            found = decode(data)
        except ValueError as error:
            print(error)
            return 1
        if data == expected:
            return 0
        diff = first_difference(found, decode(expected), "")
        print(diff or "same fields, different bytes")
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
