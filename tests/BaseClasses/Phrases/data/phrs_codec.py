#!/usr/bin/env python3
"""Independent codec of the phrase-instance record 'phrs' (version 1) with
its local-history block 'hist', and of the chord 'chrd' (with its guitar
fingering 'gfng') and scale 'scal' records it embeds. The phrase
definitions, controllers and note lists inside go through pdef_codec.

Written from the record tables on Python's struct module, not from the
engine's writer.

    read_phrs(buf, offset) -> (dict, new_offset)
    write_phrs(dict) -> bytes

An instance is a dict:
    position, length, transposition, transpose_mode, id, ghost_id,
    controller_set, articulation_set, articulation_hash, articulation,
    relative_mode, magnet_mode, magnet_base, muted, lock_mode,
    ghost_follows, voicing_kind, voicing_mode, duplicate_notes,
    voicing_text, use_own_chord, use_own_scale     the plain fields
    reserved          the five reserved int32 values, in record order
    chord, scale      'chrd' and 'scal' dicts
    definition        a 'PDef' dict, or None (presence byte 0, a ghost)
    variations        list of 'ctrl' dicts (variation_count, when given, is
                      written as their count instead)
    mapper            an 'nlst' dict, or None
    history           {"count", "index", "entries"}; count None when the
                      block ends after its version
    trailer           None when the record ends after the history block,
                      else the bits; then flags, name (bit 1) and routing
                      ([track, phrase], bit 2) as far as the bits say
Missing keys take the values a new instance has, so a dict may be short.

Command line:
    phrs_codec.py dump FILE          the record at the start of FILE as JSON
                                     (exit 1 when it does not decode or
                                     bytes are left over)
    phrs_codec.py expect FILE JSON   exit 0 when the record holds every key
                                     and value of the JSON object, else
                                     prints the first difference, exit 1
    phrs_codec.py write JSON FILE    writes the record described by JSON
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdef_codec as pc  # noqa: E402

PHRS = pc.code("phrs")
HIST = pc.code("hist")
CHRD = pc.code("chrd")
SCAL = pc.code("scal")
GFNG = pc.code("gfng")

FLAG_GENERATED = 0x100
TRAILER_FLAGS, TRAILER_NAME, TRAILER_ROUTING = 1, 2, 4

# Plain int32 fields 3 to 24 of the record, in order; None marks a reserved
# word.
PLAIN_FIELDS = [
    "position", "length", None, None, "transposition", "transpose_mode", "id",
    "ghost_id", "controller_set", "articulation_set", "articulation_hash",
    "articulation", "relative_mode", "magnet_mode", "magnet_base", "muted",
    None, None, "lock_mode", "ghost_follows", None, "voicing_kind",
    "voicing_mode", "duplicate_notes",
]
UNSIGNED = {"controller_set", "articulation_set", "articulation_hash"}
DEFAULTS = {"length": 1024, "transpose_mode": 2, "relative_mode": 3,
            "articulation": -1, "voicing_mode": 2}


# ---- chord, fingering, scale ----

def read_gfng(r):
    if r.take("I") != GFNG or r.take("B") != 1:
        raise ValueError("not a 'gfng' record at %d" % r.at)
    count = r.take("b")
    if count < 0 or count > 12:
        raise ValueError("fingering of %d positions" % count)
    positions = [[r.take("b") for _ in range(4)] for _ in range(count)]
    return {"positions": positions, "fingers": r.take("B"), "reserved": r.take("i")}


def write_gfng(g):
    positions = g.get("positions", [])
    out = pc.u32(GFNG) + pc.u8(1) + pc.u8(len(positions))
    for p in positions:
        out += b"".join(pc.u8(v) for v in p)
    return out + pc.u8(g.get("fingers", 0)) + pc.u32(g.get("reserved", 0))


def read_chord(r):
    if r.take("I") != CHRD or r.take("B") != 1:
        raise ValueError("not a 'chrd' record at %d" % r.at)
    c = {"name": r.text(), "short_names": r.text(), "absolute": r.take("B"),
         "degree_form": r.take("B"), "bass": r.take("h"), "root": r.take("h"),
         "root_alteration": r.take("b"), "bass_alteration": r.take("b"),
         "octave": r.take("i"), "position": r.take("i"), "length": r.take("i"),
         "valid": r.take("B"), "reserved": r.take("B"), "voicing": r.text()}
    count = r.take("i")
    if count < 0 or count * 2 > r.left():
        raise ValueError("%d chord notes do not fit" % count)
    c["notes"] = [r.take("h") for _ in range(count)]
    for key in ("inversion", "saved_octave", "stored_inversion"):
        if key == "saved_octave":
            c[key] = r.take("i")
            continue
        size = r.take("i")
        if size < 1 or size > 65:
            raise ValueError("inversion of %d bytes" % size)
        c[key] = [r.take("b") for _ in range(size)]
    c["flags"] = r.take("h")
    c["fingering"] = read_gfng(r) if c["flags"] & 1 else None
    return c


def write_chord(c):
    out = pc.u32(CHRD) + pc.u8(1) + pc.text(c.get("name", "Major"))
    out += pc.text(c.get("short_names", "")) + pc.u8(c.get("absolute", 0))
    out += pc.u8(c.get("degree_form", 0)) + pc.u16(c.get("bass", -1))
    out += pc.u16(c.get("root", 0)) + pc.u8(c.get("root_alteration", 0))
    out += pc.u8(c.get("bass_alteration", 0)) + pc.u32(c.get("octave", -1))
    out += pc.u32(c.get("position", 0)) + pc.u32(c.get("length", 0))
    out += pc.u8(c.get("valid", 1)) + pc.u8(c.get("reserved", 0))
    out += pc.text(c.get("voicing", ""))
    notes = c.get("notes", [0, 4, 7])
    out += pc.u32(len(notes)) + b"".join(pc.u16(n) for n in notes)
    for key in ("inversion", "saved_octave", "stored_inversion"):
        if key == "saved_octave":
            out += pc.u32(c.get(key, -10))
            continue
        data = c.get(key, [0])
        out += pc.u32(len(data)) + b"".join(pc.u8(v) for v in data)
    flags = c.get("flags", 1)
    out += pc.u16(flags)
    if flags & 1:
        out += write_gfng(c.get("fingering") or {})
    return out


def read_scale(r):
    if r.take("I") != SCAL or r.take("B") != 1:
        raise ValueError("not a 'scal' record at %d" % r.at)
    s = {"name": r.text(), "valid": r.take("B"), "base": r.take("h")}
    count = r.take("i")
    if count < 0 or count * 2 > r.left():
        raise ValueError("%d scale notes do not fit" % count)
    s["notes"] = [r.take("h") for _ in range(count)]
    s["flags"] = r.take("h")
    s["naming"] = []
    if s["flags"] & 1:
        count = r.take("i")
        if count < 0 or count * 2 > r.left():
            raise ValueError("%d naming degrees do not fit" % count)
        s["naming"] = [r.take("h") for _ in range(count)]
    return s


def write_scale(s):
    notes = s.get("notes", [0, 2, 4, 5, 7, 9, 11])
    out = pc.u32(SCAL) + pc.u8(1) + pc.text(s.get("name", "Major"))
    out += pc.u8(s.get("valid", 1)) + pc.u16(s.get("base", 0))
    out += pc.u32(len(notes)) + b"".join(pc.u16(n) for n in notes)
    naming = s.get("naming", [])
    return out + pc.u16(s.get("flags", 1)) + pc.u32(len(naming)) + b"".join(
        pc.u16(n) for n in naming)


# ---- history block ----

def read_hist(r):
    if r.take("I") != HIST or r.take("B") != 1:
        raise ValueError("not a 'hist' block at %d" % r.at)
    h = {"count": None, "index": 0, "entries": []}
    if r.left() == 0:
        return h
    h["count"] = r.take("i")
    if h["count"] <= 0:
        return h
    if h["count"] * 5 > r.left():
        raise ValueError("%d history entries do not fit" % h["count"])
    h["index"] = r.take("i")
    for _ in range(h["count"]):
        entry, r.at = pc.read_pdef(r.data, r.at)
        h["entries"].append(entry)
    return h


def write_hist(h):
    out = pc.u32(HIST) + pc.u8(1)
    entries = h.get("entries", [])
    count = h.get("count", len(entries))
    if count is None:
        return out
    out += pc.u32(count)
    if count <= 0:
        return out
    out += pc.u32(h.get("index", 0))
    return out + b"".join(pc.write_pdef(e) for e in entries)


# ---- the instance ----

def read_phrs(buf, offset=0):
    """The 'phrs' record at offset: (dict, offset after it)."""
    r = pc.Reader(buf, offset)
    if r.take("I") != PHRS or r.take("B") != 1:
        raise ValueError("not a 'phrs' version 1 record at %d" % offset)
    d = {"reserved": []}
    for key in PLAIN_FIELDS:
        value = r.take("I" if key in UNSIGNED else "i")
        if key is None:
            d["reserved"].append(value)
        else:
            d[key] = value
    d["voicing_text"] = r.text()
    d["use_own_chord"] = r.take("i")
    d["use_own_scale"] = r.take("i")
    d["chord"] = read_chord(r)
    d["scale"] = read_scale(r)
    d["definition"] = None
    if r.take("B") == 1:
        d["definition"], r.at = pc.read_pdef(r.data, r.at)
    count = r.take("i")
    if count < 0 or count * 6 > r.left():
        raise ValueError("%d variations do not fit" % count)
    d["variations"] = [pc.read_ctrl(r) for _ in range(count)]
    d["mapper"] = pc.read_nlst(r) if r.take("B") == 1 else None
    d["history"] = read_hist(r)
    d["trailer"] = None
    if r.left() > 0:
        bits = d["trailer"] = r.take("H")
        if bits & TRAILER_FLAGS:
            d["flags"] = r.take("I")
        if bits & TRAILER_NAME:
            d["name"] = r.text()
        if bits & TRAILER_ROUTING:
            d["routing"] = [r.take("i"), r.take("i")]
    return d, r.at


def write_phrs(d):
    """The 'phrs' record of an instance dict (see the module text)."""
    out = pc.u32(PHRS) + pc.u8(1)
    reserved = list(d.get("reserved", [0] * 5))
    for key in PLAIN_FIELDS:
        out += pc.u32(reserved.pop(0) if key is None else d.get(key, DEFAULTS.get(key, 0)))
    out += pc.text(d.get("voicing_text", ""))
    out += pc.u32(d.get("use_own_chord", 0)) + pc.u32(d.get("use_own_scale", 0))
    out += write_chord(d.get("chord") or {}) + write_scale(d.get("scale") or {})
    definition = d.get("definition")
    out += pc.u8(0) if definition is None else pc.u8(1) + pc.write_pdef(definition)
    variations = d.get("variations", [])
    out += pc.u32(d.get("variation_count", len(variations)))
    out += b"".join(pc.write_ctrl(v) for v in variations)
    mapper = d.get("mapper")
    out += pc.u8(0) if mapper is None else pc.u8(1) + pc.write_nlst(mapper)
    out += write_hist(d.get("history") or {})
    bits = d.get("trailer", 5)
    if bits is None:
        return out
    out += pc.u16(bits)
    if bits & TRAILER_FLAGS:
        out += pc.u32(d.get("flags", 0))
    if bits & TRAILER_NAME:
        out += pc.text(d.get("name", ""))
    if bits & TRAILER_ROUTING:
        routing = d.get("routing", [0, 0])
        out += pc.u32(routing[0]) + pc.u32(routing[1])
    return out


pc.set_phrs_codec(read_phrs, write_phrs)


def _decode(path):
    with open(path, "rb") as f:
        data = f.read()
    record, end = read_phrs(data, 0)
    if end != len(data):
        raise ValueError("%d bytes after the record" % (len(data) - end))
    return record


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "dump":
            print(json.dumps(pc._plain(_decode(argv[2])), sort_keys=True))
            return 0
        if len(argv) == 4 and argv[1] == "expect":
            found = pc._mismatch(json.loads(argv[3]), pc._plain(_decode(argv[2])), "phrs")
            if found:
                print("mismatch: %s" % found)
                return 1
            return 0
        if len(argv) == 4 and argv[1] == "write":
            with open(argv[3], "wb") as f:
                f.write(write_phrs(json.loads(argv[2])))
            return 0
    except (ValueError, struct.error, KeyError) as error:
        print("error: %s" % error)
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
