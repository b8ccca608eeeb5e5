#!/usr/bin/env python3
"""Independent reader and writer of the note records: a second decoder of
the record layout, on Python's struct module (little-endian throughout), that
the C++ reader and writer are checked against.

  notes_records.py check FILE EXPECTED_JSON
      Decodes the one record in FILE ('nlst', 'PhNo' or 'Tmng') and compares
      it with EXPECTED_JSON. Exits 0 on a match, else prints both, exits 1.
  notes_records.py encode SPEC_JSON FILE
      Writes the record described by SPEC_JSON into FILE.

A note is an object with the keys of NOTE_SLOTS, plus "layout" ("PhNo", or
"old" for the untagged layout inside 'nlst') and "curves" (null, or a list
of curves {controller, density, tool, flags, constant, reserved, points:
[[time, value, shape, type], ...]}). A list is {"tag": "nlst", "length",
"notes"}; a timing is {"tag": "Tmng", "numerator", "denominator",
"positions"}.
"""
import json
import struct
import sys

TAG_NLST = 0x6E6C7374
TAG_PHNO = 0x50684E6F
TAG_MCCS = 0x4D434373
TAG_MCRV = 0x4D637276
TAG_TMNG = 0x546D6E67

# 'PhNo' slots 3 to 20, each 32 bits: (key, struct code).
NOTE_SLOTS = [
    ("start", "i"), ("start_offset", "i"), ("length", "i"), ("note_value", "i"),
    ("flags", "I"), ("level", "i"), ("expression", "f"), ("octave", "i"),
    ("steps", "i"), ("semitones", "i"), ("original", "i"), ("rendered", "i"),
    ("controller_set", "I"), ("articulation_set", "I"), ("articulation_id", "I"),
    ("articulation", "i"), ("articulation2_id", "I"), ("articulation2", "i"),
]

# The untagged layout: 18 slots in their own order, then two bytes.
OLD_SLOTS = [
    ("start", "i"), ("start_offset", "i"), ("length", "i"), ("note_value", "i"),
    ("flags", "I"), ("level", "i"), ("controller_set", "I"), ("articulation_set", "I"),
    ("articulation_id", "I"), ("articulation", "i"), ("expression", "f"),
    ("original", "i"), ("rendered", "i"), ("octave", "i"), ("articulation2_id", "I"),
    ("articulation2", "i"), ("steps", "i"), ("semitones", "i"),
]


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, code):
        size = struct.calcsize("<" + code)
        if self.pos + size > len(self.data):
            raise ValueError("record ends at %d, %d more bytes wanted" % (self.pos, size))
        (value,) = struct.unpack_from("<" + code, self.data, self.pos)
        self.pos += size
        return value


def read_curve(r):
    if r.take("i") != TAG_MCRV or r.take("i") != 1:
        raise ValueError("not an 'Mcrv' record")
    curve = {
        "controller": r.take("B"), "density": r.take("B"), "tool": r.take("B"),
        "flags": r.take("B"), "constant": r.take("f"), "reserved": r.take("i"),
    }
    count = r.take("I")
    curve["points"] = [[r.take("i"), r.take("f"), r.take("f"), r.take("B")] for _ in range(count)]
    if r.take("H") != 0:
        raise ValueError("'Mcrv' terminator is not 0")
    return curve


def read_curve_list(r):
    if r.take("i") != TAG_MCCS or r.take("i") != 1:
        raise ValueError("not an 'MCCs' record")
    return [read_curve(r) for _ in range(r.take("I"))]


def read_note(r):
    if r.take("i") != TAG_PHNO or r.take("i") != 1:
        raise ValueError("not a 'PhNo' record")
    note = {"layout": "PhNo"}
    for key, code in NOTE_SLOTS:
        note[key] = r.take(code)
    note["curves"] = read_curve_list(r) if r.take("h") == 1 else None
    return note


def read_old_note(r):
    note = {"layout": "old"}
    for key, code in OLD_SLOTS:
        note[key] = r.take(code)
    r.take("H")
    note["curves"] = None
    return note


def read_list(r):
    if r.take("i") != TAG_NLST or r.take("B") != 1:
        raise ValueError("not an 'nlst' record")
    result = {"tag": "nlst", "length": r.take("i"), "notes": []}
    count = r.take("i")
    for _ in range(count):
        (first,) = struct.unpack_from("<i", r.data, r.pos)
        result["notes"].append(read_note(r) if first == TAG_PHNO else read_old_note(r))
    if all(n["layout"] == "PhNo" for n in result["notes"]) and r.take("H") != 0:
        raise ValueError("'nlst' end mark is not 0")
    return result


def read_timing(r):
    if r.take("i") != TAG_TMNG or r.take("h") != 1:
        raise ValueError("not a 'Tmng' record")
    word = r.take("I")
    if word >> 24 != 1:
        raise ValueError("signature word without its version byte")
    numerator = struct.unpack("<b", bytes([word & 0xFF]))[0]
    positions = [r.take("i") for _ in range(numerator + 1)] if numerator >= 0 else []
    return {"tag": "Tmng", "numerator": word & 0xFF, "denominator": (word >> 8) & 0xFF,
            "positions": positions}


def decode(data):
    r = Reader(data)
    (tag,) = struct.unpack_from("<i", data, 0)
    reader = {TAG_NLST: read_list, TAG_PHNO: read_note, TAG_TMNG: read_timing}.get(tag)
    if reader is None:
        raise ValueError("unknown tag 0x%08X" % tag)
    result = reader(r)
    if r.pos != len(data):
        raise ValueError("%d bytes left after the record" % (len(data) - r.pos))
    return result


def put(out, code, value):
    out += struct.pack("<" + code, value)


def write_curve(out, c):
    put(out, "i", TAG_MCRV)
    put(out, "i", 1)
    for key in ("controller", "density", "tool", "flags"):
        put(out, "B", c[key])
    put(out, "f", c["constant"])
    put(out, "i", c["reserved"])
    put(out, "I", len(c["points"]))
    for t, v, s, kind in c["points"]:
        out += struct.pack("<iffB", t, v, s, kind)
    put(out, "H", 0)


def write_note(out, n):
    if n.get("layout", "PhNo") == "old":
        for key, code in OLD_SLOTS:
            put(out, code, n[key])
        put(out, "H", 0)
        return
    put(out, "i", TAG_PHNO)
    put(out, "i", 1)
    for key, code in NOTE_SLOTS:
        put(out, code, n[key])
    curves = n.get("curves")
    put(out, "h", 1 if curves else 0)
    if curves:
        put(out, "i", TAG_MCCS)
        put(out, "i", 1)
        put(out, "I", len(curves))
        for c in curves:
            write_curve(out, c)


def encode(item):
    out = bytearray()
    if item["tag"] == "nlst":
        put(out, "i", TAG_NLST)
        put(out, "B", 1)
        put(out, "i", item["length"])
        put(out, "i", len(item["notes"]))
        for n in item["notes"]:
            write_note(out, n)
        if all(n.get("layout", "PhNo") == "PhNo" for n in item["notes"]):
            put(out, "H", 0)
    elif item["tag"] == "PhNo":
        write_note(out, item)
    elif item["tag"] == "Tmng":
        put(out, "i", TAG_TMNG)
        put(out, "h", 1)
        put(out, "I", item["numerator"] | item["denominator"] << 8 | 1 << 24)
        for p in item["positions"]:
            put(out, "i", p)
    else:
        raise ValueError("unknown record " + item["tag"])
    return bytes(out)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        with open(sys.argv[2], "rb") as f:
            got = decode(f.read())
        expected = json.loads(sys.argv[3])
        if got != expected:
            print("read:     " + json.dumps(got, sort_keys=True))
            print("expected: " + json.dumps(expected, sort_keys=True))
            sys.exit(1)
    elif len(sys.argv) == 4 and sys.argv[1] == "encode":
        with open(sys.argv[3], "wb") as f:
            f.write(encode(json.loads(sys.argv[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
