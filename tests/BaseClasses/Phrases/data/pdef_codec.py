#!/usr/bin/env python3
"""Independent codec of the phrase-definition record 'PDef' (versions 1 and
2) and of the records it embeds: the controller record 'ctrl' (rows 'p_ct',
percussion rows 'PrcG'), the note list 'nlst' with its notes 'PhNo', the
curve records 'Mcrv' / 'MCCs' and the rhythm post-processing block '!rhy'.

Written from the record tables on Python's struct module, not from the
engine's writer. Other codecs import it:

    read_pdef(buf, offset) -> (dict, new_offset)
    write_pdef(dict) -> bytes

A definition is a dict:
    version, name, group, length, flags                 header
    generated (flag 0x100):
        generator         a 'ctrl' dict
        rhythm            with flag 0x40: {"ctrl": dict} or {"nlst": dict}
        skipped           version 1: the twenty int32 values
        content_bits      None when the record ends before them
        notes             'nlst' dict (content bit 0)
        rhythm_processing '!rhy' dict (content bit 1)
    audio clip (flag 0x20000 without 0x100): tempo, path
    otherwise: notes_layout "nlst" (notes: 'nlst' dict) or "count" (notes:
        {"notes": [note, ...]}, the older int32 count of 'PhNo' records)
    trailer               None when the record ends before it, else the bits
    tags                  text (trailer bit 0)
    curves                list of curve dicts (trailer bit 1)
Missing keys take the values a new definition has, so a dict may be short.

'ctrl' dicts may carry "raw" (bytes) instead of their fields: the writer
copies them. Sub-phrase instances ('phrs') inside a container are read and
written by the functions given to set_phrs_codec.

Command line:
    pdef_codec.py dump FILE        the record at the start of FILE as JSON
                                   (exit 1 when it does not decode or bytes
                                   are left over)
    pdef_codec.py write JSON FILE  writes the record described by JSON
    pdef_codec.py expect FILE JSON decodes FILE and compares it with JSON,
                                   whose keys are a subset of the record's
                                   (recursively; lists match item by item)
"""
import json
import os
import struct
import sys

# The controller codec's code and number packers serve here too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "PhraseControllers", "data"))
from ctrl_codec import code, f32, u8, u16, u32, u64  # noqa: E402,F401


PDEF = code("PDef")
CTRL = code("ctrl")
CTRP = code("ctrp")
P_CT = code("p_ct")
PRCG = code("PrcG")
NLST = code("nlst")
PHNO = code("PhNo")
MCCS = code("MCCs")
MCRV = code("Mcrv")
RHY = code("!rhy")

FLAG_RHYTHM = 0x40
FLAG_GENERATED = 0x100
FLAG_AUDIO = 0x20000

# 'PhNo' slots 3 to 20: (key, struct code, default).
NOTE_SLOTS = [
    ("start", "i", 0), ("start_offset", "i", 0), ("length", "i", 0),
    ("note_value", "i", 0), ("flags", "I", 0), ("level", "i", -1),
    ("expression", "f", 1.0), ("octave", "i", 0), ("steps", "i", 0),
    ("semitones", "i", 0), ("original", "i", 0), ("rendered", "i", 0),
    ("controller_set", "I", 0), ("articulation_set", "I", 0),
    ("articulation_id", "I", 0), ("articulation", "i", -1),
    ("articulation2_id", "I", 0), ("articulation2", "i", -1),
]

# The untagged older note layout inside 'nlst': 18 slots, then two bytes.
OLD_NOTE_SLOTS = [
    "start", "start_offset", "length", "note_value", "flags", "level",
    "controller_set", "articulation_set", "articulation_id", "articulation",
    "expression", "original", "rendered", "octave", "articulation2_id",
    "articulation2", "steps", "semitones",
]
NOTE_CODES = {key: c for key, c, _ in NOTE_SLOTS}

# '!rhy' after tag and version: (key, struct code); "rnd" is two u64.
RHY_FIELDS = [
    ("note_start_options", "B"), ("note_start_keep_gap_before_note", "B"),
    ("note_start_apply_to_first_note", "B"), ("reserved_a", "B"),
    ("note_start_offset_to_random_direction_number_of_notes_percent", "f"),
    ("note_start_offset_to_random_direction_number_of_notes_rnd", "rnd"),
    ("note_start_offset_to_random_direction", "i"),
    ("note_start_set_direction", "B"),
    ("note_start_snap_option", "i"),
    ("note_start_apply_random_offset_number_of_notes_percent", "f"),
    ("note_start_apply_random_offset_number_of_notes_rnd", "rnd"),
    ("note_start_selection_bits_left", "I"),
    ("note_start_selection_bits_right", "I"),
    ("note_end_keep_rests", "B"), ("reserved_b", "B"),
    ("note_end_offset_number_of_notes_percent", "f"),
    ("note_end_offset_number_of_notes_rnd", "rnd"),
    ("note_end_offset", "i"), ("note_end_offset_snap_option", "i"),
    ("note_end_set_mode", "B"), ("note_gap_adjust_mode", "B"), ("reserved_c", "B"),
    ("note_gap_offset_number_of_notes_percent", "f"),
    ("note_gap_offset_number_of_notes_rnd", "rnd"),
    ("note_gap_offset", "i"), ("note_gap_offset_snap_option", "i"),
    ("note_gap_set_mode", "B"),
    ("note_gap_set_gaps_number_of_notes_percent", "f"),
    ("note_gap_set_gaps_number_of_notes_rnd", "rnd"),
    ("note_gap_set_gaps_bits", "I"),
    ("note_split_number_of_notes_percent", "f"),
    ("note_split_number_of_notes_rnd", "rnd"),
    ("note_split_division_option", "i"), ("note_split_mode", "B"),
    ("note_join_number_of_notes_percent", "f"),
    ("note_join_number_of_notes_rnd", "rnd"),
    ("note_join_mode", "B"),
    ("swing_dotted_notes", "f"), ("swing_division", "i"),
    ("rg_accent_4th_value", "f"), ("rg_accent_8th_value", "f"),
    ("rg_accent_16th_value", "f"),
    ("rg_humanize_pos_value", "f"), ("rg_humanize_len_value", "f"),
    ("rg_humanize_velo_value", "f"),
    ("rg_humanize_rnd", "rnd"),
]
RHY_SIZE = 251

_phrs_reader = None
_phrs_writer = None


def set_phrs_codec(reader, writer):
    """reader(buf, offset) -> (dict, offset) and writer(dict) -> bytes of
    the 'phrs' record, used for the sub-phrase instances of containers."""
    global _phrs_reader, _phrs_writer
    _phrs_reader = reader
    _phrs_writer = writer


# ---- reading ----

class Reader:
    def __init__(self, data, offset=0):
        self.data = bytes(data)
        self.at = offset

    def left(self):
        return len(self.data) - self.at

    def take(self, fmt):
        size = struct.calcsize("<" + fmt)
        if self.at + size > len(self.data):
            raise ValueError("record ends at %d, %d more bytes wanted" % (self.at, size))
        (value,) = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += size
        return value

    def peek(self, fmt):
        if self.at + struct.calcsize("<" + fmt) > len(self.data):
            return None
        return struct.unpack_from("<" + fmt, self.data, self.at)[0]

    def text(self):
        end = self.data.find(b"\0", self.at)
        if end < 0:
            raise ValueError("text at %d has no end" % self.at)
        value = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return value

    def seed(self):
        return [self.take("Q"), self.take("Q")]


def read_curve(r):
    if r.take("I") != MCRV or r.take("i") != 1:
        raise ValueError("not an 'Mcrv' record at %d" % r.at)
    curve = {"controller": r.take("B"), "density": r.take("B"), "tool": r.take("B"),
             "flags": r.take("B"), "constant": r.take("f"), "reserved": r.take("i")}
    count = r.take("I")
    if count * 13 > r.left():
        raise ValueError("%d curve points do not fit" % count)
    curve["points"] = [[r.take("i"), r.take("f"), r.take("f"), r.take("B")]
                       for _ in range(count)]
    if r.take("h") != 0:
        raise ValueError("'Mcrv' end mark")
    return curve


def read_curve_list(r):
    if r.take("I") != MCCS or r.take("i") != 1:
        raise ValueError("not an 'MCCs' record at %d" % r.at)
    count = r.take("I")
    if count * 26 > r.left():
        raise ValueError("%d curves do not fit" % count)
    return [read_curve(r) for _ in range(count)]


def read_note(r):
    if r.take("I") != PHNO or r.take("i") != 1:
        raise ValueError("not a 'PhNo' record at %d" % r.at)
    note = {}
    for key, c, _ in NOTE_SLOTS:
        note[key] = r.take(c)
    note["curves"] = read_curve_list(r) if r.take("h") & 1 else None
    return note


def read_old_note(r):
    note = {"layout": "old"}
    for key in OLD_NOTE_SLOTS:
        note[key] = r.take(NOTE_CODES[key])
    r.take("H")
    note["curves"] = None
    return note


def read_nlst(r):
    if r.take("I") != NLST or r.take("B") != 1:
        raise ValueError("not an 'nlst' record at %d" % r.at)
    result = {"length": r.take("i"), "notes": []}
    count = r.take("i")
    if count < 0 or count * 74 > r.left():
        raise ValueError("%d notes do not fit" % count)
    for _ in range(count):
        if r.peek("I") == PHNO:
            result["notes"].append(read_note(r))
        else:
            result["notes"].append(read_old_note(r))
    if all(n.get("layout") != "old" for n in result["notes"]) and r.left() > 0:
        if r.take("H") != 0:
            raise ValueError("'nlst' end mark")
    return result


def read_rhy(r):
    if r.take("I") != RHY or r.take("i") != 0:
        raise ValueError("not a '!rhy' block at %d" % r.at)
    block = {}
    for key, c in RHY_FIELDS:
        block[key] = r.seed() if c == "rnd" else r.take(c)
    r.take("h")
    return block


def read_row(r):
    if r.take("I") != P_CT:
        raise ValueError("not a 'p_ct' record at %d" % r.at)
    row = {"version": r.take("I")}
    if row["version"] not in (2, 3):
        # Version 1 texts depend on the prototype's kind, which the bytes
        # do not tell.
        raise ValueError("'p_ct' version %d is not decoded" % row["version"])
    row["flags"] = r.take("I")
    row["seed"] = r.seed()
    row["aux"] = [r.take("f") for _ in range(4)]
    row["user_int"] = r.take("i")
    row["values"] = [r.take("f") for _ in range(3)]
    row["kind"] = r.take("I")
    row["pattern"] = r.text() if r.take("B") else None
    row["format"] = r.text() if r.take("B") else None
    if row["version"] == 3:
        row["envelope"] = read_curve(r)
    else:
        count = r.take("I")
        row["points"] = [[r.take("i"), r.take("f"), r.take("I")] for _ in range(count)]
    r.take("H")
    return row


def read_percussion(r):
    if r.take("I") != PRCG or r.take("I") != 1:
        raise ValueError("not a 'PrcG' section at %d" % r.at)
    rows = []
    for _ in range(r.take("I")):
        row = {"muted": r.take("I"), "locked": r.take("I"), "flag3": r.take("I"),
               "note": r.take("i"), "offset": r.take("I")}
        r.take("H")
        row["ctrl"] = read_ctrl(r)
        rows.append(row)
    r.take("H")
    return {"rows": rows}


def read_ctrl(r):
    tag = r.take("I")
    if tag not in (CTRL, CTRP):
        raise ValueError("not a 'ctrl' record at %d" % (r.at - 4))
    c = {"tag": "ctrl" if tag == CTRL else "ctrp", "version": r.take("B")}
    version = c["version"]
    if version not in (1, 2, 3):
        raise ValueError("'ctrl' version %d" % version)
    c["name"] = r.text()
    c["flags"] = r.take("I")
    c["rhythm_length"] = r.take("I")
    if version >= 2:
        c["output_length"] = r.take("I")
        c["scale_to_fit"] = r.take("B")
        c["repeat_variation"] = r.take("I")
        c["repeat_sequence"] = r.take("I")
        c["seed"] = r.seed()
    c["rhythm"] = read_nlst(r) if r.take("B") else None
    r.take("B")
    rows = r.take("I")
    if rows * 67 > r.left():
        raise ValueError("%d rows do not fit" % rows)
    c["rows"] = []
    for _ in range(rows):
        key = r.text()
        c["rows"].append({"key": key, "row": read_row(r)})
    section = False
    if version == 3:
        section = struct.unpack("<b", bytes([r.take("B")]))[0] > 0
    elif version == 1:
        first = r.peek("b")
        section = first is not None and first > 0
        if not section:
            r.take("B")
    c["container"] = None
    if section:
        cont = {"seed": r.seed(), "state": [r.take("i") for _ in range(4)],
                "transpose": r.take("i"), "defs": [], "instances": []}
        defs = r.take("I")
        if defs:
            for _ in range(defs):
                d, r.at = read_pdef(r.data, r.at)
                cont["defs"].append(d)
            for _ in range(r.take("I")):
                if _phrs_reader is None:
                    raise ValueError("'phrs' records need set_phrs_codec")
                inst, r.at = _phrs_reader(r.data, r.at)
                cont["instances"].append(inst)
        c["container"] = cont
    c["percussion_flag"] = r.take("B")
    c["percussion"] = read_percussion(r) if c["percussion_flag"] else None
    c["source"] = None
    if struct.unpack("<b", bytes([r.take("B")]))[0] > 0:
        c["source"], r.at = read_pdef(r.data, r.at)
    if struct.unpack("<b", bytes([r.take("B")]))[0] > 0:
        raise ValueError("melody settings are not decoded")
    c["state_mask"] = r.take("H")
    if c["state_mask"] & 3:
        raise ValueError("Markov and combined-rhythm states are not decoded")
    return c


def read_pdef(buf, offset=0):
    """The 'PDef' record at offset: (dict, offset after it). Fields past
    the end read as the Part says (0, empty); damaged parts raise
    ValueError."""
    r = Reader(buf, offset)
    if r.take("I") != PDEF:
        raise ValueError("not a 'PDef' record at %d" % offset)
    d = {"version": r.take("B")}
    if d["version"] not in (1, 2):
        raise ValueError("'PDef' version %d" % d["version"])
    d["name"] = r.text()
    d["group"] = r.text()
    d["length"] = r.take("i")
    d["flags"] = r.take("I")
    flags = d["flags"]
    if flags & FLAG_GENERATED:
        d["generator"] = read_ctrl(r)
        d["rhythm"] = None
        if flags & FLAG_RHYTHM:
            if r.take("B"):
                d["rhythm"] = {"ctrl": read_ctrl(r)}
            else:
                d["rhythm"] = {"nlst": read_nlst(r)}
        if d["version"] == 1:
            d["skipped"] = [r.take("i") for _ in range(20)]
        d["content_bits"] = r.take("H") if r.left() >= 2 else None
        bits = d["content_bits"] or 0
        d["notes"] = read_nlst(r) if bits & 1 else None
        d["rhythm_processing"] = read_rhy(r) if bits & 2 else None
    elif flags & FLAG_AUDIO:
        d["tempo"] = r.take("f")
        d["path"] = r.text()
    else:
        if r.peek("I") == NLST:
            d["notes_layout"] = "nlst"
            d["notes"] = read_nlst(r)
        else:
            d["notes_layout"] = "count"
            count = r.take("i") if r.left() >= 4 else 0
            if count < 0 or count * 82 > r.left():
                raise ValueError("%d notes do not fit" % count)
            d["notes"] = {"notes": [read_note(r) for _ in range(count)]}
    d["trailer"] = None
    if r.left() > 0:
        d["trailer"] = r.take("H")
        d["tags"] = r.text() if d["trailer"] & 1 else None
        d["curves"] = read_curve_list(r) if d["trailer"] & 2 else None
    return d, r.at


# ---- writing ----

def text(s):
    return (s or "").encode("utf-8") + b"\0"


def write_curve(c):
    points = c.get("points", [])
    out = u32(MCRV) + u32(1) + u8(c.get("controller", 0)) + u8(c.get("density", 0))
    out += u8(c.get("tool", 0)) + u8(c.get("flags", 0)) + f32(c.get("constant", 0.0))
    out += u32(c.get("reserved", 0)) + u32(len(points))
    for time, value, shape, kind in points:
        out += u32(time) + f32(value) + f32(shape) + u8(kind)
    return out + u16(0)


def write_curve_list(curves):
    return u32(MCCS) + u32(1) + u32(len(curves)) + b"".join(write_curve(c) for c in curves)


def write_note(n):
    if n.get("layout") == "old":
        out = b""
        for key in OLD_NOTE_SLOTS:
            default = next(d for k, _, d in NOTE_SLOTS if k == key)
            out += struct.pack("<" + NOTE_CODES[key], n.get(key, default))
        return out + u16(0)
    out = u32(PHNO) + u32(1)
    for key, c, default in NOTE_SLOTS:
        out += struct.pack("<" + c, n.get(key, default))
    curves = n.get("curves")
    if curves:
        return out + u16(1) + write_curve_list(curves)
    return out + u16(0)


def write_nlst(lst):
    notes = lst.get("notes", [])
    out = u32(NLST) + u8(1) + u32(lst.get("length", 0)) + u32(len(notes))
    out += b"".join(write_note(n) for n in notes)
    if all(n.get("layout") != "old" for n in notes):
        out += u16(0)
    return out


def write_rhy(block):
    block = block or {}
    defaults = rhy_defaults()
    out = u32(RHY) + u32(0)
    for key, c in RHY_FIELDS:
        value = block.get(key, defaults[key])
        out += (u64(value[0]) + u64(value[1])) if c == "rnd" else struct.pack("<" + c, value)
    return out + u16(0)


def rhy_defaults():
    """The settings of a new definition (seeds 0: the engine draws them)."""
    d = {key: ([0, 0] if c == "rnd" else 0) for key, c in RHY_FIELDS}
    d.update({"reserved_a": 1, "reserved_b": 1, "reserved_c": 1,
              "note_end_keep_rests": 1, "note_gap_adjust_mode": 1,
              "note_start_offset_to_random_direction": 64, "note_start_snap_option": 32,
              "note_start_selection_bits_left": 0x22, "note_start_selection_bits_right": 0x22,
              "note_end_offset": 64, "note_end_offset_snap_option": 32,
              "note_gap_offset": 64, "note_gap_offset_snap_option": 32,
              "note_gap_set_gaps_bits": 0x22, "note_split_division_option": 64,
              "swing_dotted_notes": 1.0, "swing_division": 256,
              "rg_accent_4th_value": 1.0, "rg_accent_8th_value": 1.0,
              "rg_accent_16th_value": 1.0})
    return d


def write_row(row):
    version = row.get("version", 3)
    out = u32(P_CT) + u32(version) + u32(row.get("flags", 0))
    seed = row.get("seed", [0, 0])
    out += u64(seed[0]) + u64(seed[1])
    out += b"".join(f32(a) for a in row.get("aux", [0.0, 1.0, 0.0, 1.0]))
    out += u32(row.get("user_int", 100))
    out += b"".join(f32(v) for v in row.get("values", [0.0, 0.0, 0.0]))
    out += u32(row.get("kind", 0))
    out += (u8(1) + text(row["pattern"])) if row.get("pattern") is not None else u8(0)
    out += (u8(1) + text(row["format"])) if row.get("format") is not None else u8(0)
    if version == 3:
        out += write_curve(row.get("envelope", {"controller": 253}))
    else:
        points = row.get("points", [])
        out += u32(len(points))
        for tick, value, unused in points:
            out += u32(tick) + f32(value) + u32(unused)
    return out + u16(0)


def write_ctrl(c):
    if "raw" in c:
        return bytes(c["raw"])
    version = c.get("version", 3)
    out = u32(CTRP if c.get("tag") == "ctrp" else CTRL) + u8(version) + text(c.get("name", ""))
    out += u32(c.get("flags", 0)) + u32(c.get("rhythm_length", 0))
    if version >= 2:
        seed = c.get("seed", [0, 0])
        out += u32(c.get("output_length", 0)) + u8(c.get("scale_to_fit", 0))
        out += u32(c.get("repeat_variation", 0)) + u32(c.get("repeat_sequence", 33))
        out += u64(seed[0]) + u64(seed[1])
    rhythm = c.get("rhythm")
    out += (u8(1) + write_nlst(rhythm)) if rhythm is not None else u8(0)
    out += u8(0)
    rows = c.get("rows", [])
    out += u32(len(rows))
    for entry in rows:
        out += text(entry["key"]) + write_row(entry["row"])
    cont = c.get("container")
    if version == 3:
        out += u8(1 if cont is not None else 0)
    elif version == 1 and cont is None:
        out += u8(0)
    if cont is not None and version != 2:
        seed = cont.get("seed", [0, 0])
        out += u64(seed[0]) + u64(seed[1])
        out += b"".join(u32(s) for s in cont.get("state", [-1, -1, -1, -1]))
        out += u32(cont.get("transpose", 0))
        defs = cont.get("defs", [])
        out += u32(len(defs))
        if defs:
            out += b"".join(write_pdef(d) for d in defs)
            instances = cont.get("instances", [])
            out += u32(len(instances))
            for inst in instances:
                if _phrs_writer is None:
                    raise ValueError("'phrs' records need set_phrs_codec")
                out += _phrs_writer(inst)
    perc = c.get("percussion")
    if perc is not None:
        out += u8(c.get("percussion_flag", 1)) + u32(PRCG) + u32(1) + u32(len(perc["rows"]))
        for row in perc["rows"]:
            out += u32(row.get("muted", 0)) + u32(row.get("locked", 0))
            out += u32(row.get("flag3", 0)) + u32(row.get("note", 60))
            out += u32(row.get("offset", 0)) + u16(0) + write_ctrl(row["ctrl"])
        out += u16(0)
    else:
        out += u8(0)
    source = c.get("source")
    out += (u8(1) + write_pdef(source)) if source is not None else u8(0)
    out += u8(0) + u16(0)
    return out


def write_pdef(d):
    """The 'PDef' record of a definition dict (see the module text)."""
    version = d.get("version", 2)
    flags = d.get("flags", 0)
    out = u32(PDEF) + u8(version) + text(d.get("name", "")) + text(d.get("group", ""))
    out += u32(d.get("length", 0)) + u32(flags)
    if flags & FLAG_GENERATED:
        out += write_ctrl(d["generator"])
        if flags & FLAG_RHYTHM:
            rhythm = d.get("rhythm") or {"nlst": {}}
            if "ctrl" in rhythm:
                out += u8(1) + write_ctrl(rhythm["ctrl"])
            else:
                out += u8(0) + write_nlst(rhythm["nlst"])
        if version == 1:
            out += b"".join(u32(v) for v in d.get("skipped", [0] * 20))
        bits = d.get("content_bits", 3)
        if bits is None:
            return out
        out += u16(bits)
        if bits & 1:
            out += write_nlst(d.get("notes") or {})
        if bits & 2:
            out += write_rhy(d.get("rhythm_processing"))
    elif flags & FLAG_AUDIO:
        out += f32(d.get("tempo", 120.0)) + text(d.get("path", ""))
    elif d.get("notes_layout", "nlst") == "count":
        notes = (d.get("notes") or {}).get("notes", [])
        out += u32(len(notes)) + b"".join(write_note(n) for n in notes)
    else:
        out += write_nlst(d.get("notes") or {})
    curves = d.get("curves")
    trailer = d.get("trailer", 3 if curves else 1)
    if trailer is None:
        return out
    out += u16(trailer)
    if trailer & 1:
        out += text(d.get("tags", ""))
    if trailer & 2:
        out += write_curve_list(curves or [])
    return out


# ---- command line ----

def _plain(value):
    """JSON form: floats as the shortest text that reads back to the same
    float32, bytes as hex."""
    if isinstance(value, dict):
        return {k: _plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_plain(v) for v in value]
    if isinstance(value, float):
        return float("%.9g" % value)
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    return value


def _mismatch(expected, got, path):
    """The first place where got does not hold expected, or None."""
    if isinstance(expected, dict):
        if not isinstance(got, dict):
            return path
        for key, value in expected.items():
            if key not in got:
                return path + "." + key + " (missing)"
            found = _mismatch(value, got[key], path + "." + key)
            if found:
                return found
        return None
    if isinstance(expected, list):
        if not isinstance(got, list) or len(got) != len(expected):
            return path + " (length)"
        for i, (e, g) in enumerate(zip(expected, got)):
            found = _mismatch(e, g, "%s[%d]" % (path, i))
            if found:
                return found
        return None
    return None if expected == got else "%s: %r != %r" % (path, got, expected)


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record, end = read_pdef(data, 0)
        except (ValueError, struct.error) as error:
            print("error: %s" % error)
            return 1
        if end != len(data):
            print("error: %d bytes after the record" % (len(data) - end))
            return 1
        print(json.dumps(_plain(record), sort_keys=True))
        return 0
    if len(argv) == 4 and argv[1] == "expect":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record, end = read_pdef(data, 0)
        except (ValueError, struct.error) as error:
            print("error: %s" % error)
            return 1
        if end != len(data):
            print("error: %d bytes after the record" % (len(data) - end))
            return 1
        found = _mismatch(json.loads(argv[3]), _plain(record), "record")
        if found:
            print("mismatch at " + found)
            print(json.dumps(_plain(record), sort_keys=True))
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[3], "wb") as f:
            f.write(write_pdef(json.loads(argv[2])))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
