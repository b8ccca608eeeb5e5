#!/usr/bin/env python3
"""Independent codec of the track record 'trak' (version 1) with its
idea-parameter block 'trki' (version 1) and its routing rules 'ROUT'
(versions 1 and 2 read, 2 written), and of the records only a track embeds:
the drum map 'drm0', the guitar set-up 'GUIT' and the legacy controller
'mctr'. Phrase instances go through phrs_codec; controllers, definitions
and curve lists through pdef_codec.

Written from the record tables on Python's struct module, not from the
engine's writer.

    read_trak(buf, offset) -> (dict, new_offset)
    write_trak(dict, base=0) -> bytes

'trki' is aligned to 4 bytes counted from the start of the buffer, so the
writer takes base, the offset at which the record will stand.

A track is a dict:
    id, folder_id, channel, type, gain, name, height, old_color,
    note_coloring, voicing_kind, voicing_source, voicing_text, port
    flags          the display flags word as stored
    display        the word decoded: mute, solo, extended, selected,
                   in_composite, display_b, chord_notes_shown,
                   chord_notes_editable, note_shading, phrase_shading,
                   phrase_name (None when not stored), note_parameters,
                   cpe_shown, all_note_names, display_a, keyboard_shown,
                   clone; the writer encodes it when given, else "flags"
    instrument     None for audio (3) and folder (4) tracks, else group,
                   name, kind, plugin_id, controller_set, articulation_set,
                   default_articulation, articulation_word, pitch_bend,
                   reserved, program, drum_map (type 1: {name, entries:
                   [[note, shown, name], ...]}) and ideas (a 'trki' dict)
    phrases        'phrs' dicts (phrase_count, when given, is written as
                   their count instead; likewise variation_count,
                   legacy_count, routing_count)
    variations     'ctrl' dicts
    legacy         'mctr' dicts: controller, status, skipped, flags,
                   reserved, points [[value, time], ...], trailer (None:
                   no trailer; the reader takes one whenever 2 bytes
                   follow), constant
    envelope       a 'ctrl' dict, or None (count 0)
    sections       the section mask; the writer derives it from the keys
                   below when it is not given
    editor_view    [note height, top note, scroll offset]       (0x01)
    curves         curve dicts of an 'MCCs' record                (0x02)
    ghost          the ghost source's ID                          (0x04)
    view_memory    [DAW height, saved height, saved colouring]    (0x08)
    color          [hue, chroma, luminance]                       (0x10)
    guitar         {string_count, notes, capo, from_fret, to_fret,
                   max_frets_strech, max_fingers_needed,
                   minimum_note_count, minimum_interval,
                   ui_update_master_track, bits}                   (0x20)
    routing        'ROUT' dicts: version, type, disabled, value1, value2,
                   value3, target, seed [s0, s1], reserved        (0x40)
A 'trki' dict holds the parameters by their member names without the
"idea_" prefix, the reserved values, "phrases", "rhythms" ('PDef' dicts)
and "variations" ("counts", when given, is written in place of their
three counts); the reader adds "start" (its offset) and "size".

Command line:
    trak_codec.py dump FILE          the record at the start of FILE as JSON
                                     (exit 1 when it does not decode or
                                     bytes are left over)
    trak_codec.py expect FILE JSON   exit 0 when the record holds every key
                                     and value of the JSON object, else
                                     prints the first difference, exit 1
    trak_codec.py write JSON FILE    writes the record described by JSON
    trak_codec.py patch FILE JSON OUT
                                     reads the record in FILE, merges JSON
                                     into it (objects key by key, anything
                                     else replaced) and writes it to OUT
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdef_codec as pc  # noqa: E402
import phrs_codec  # noqa: E402

TRAK = pc.code("trak")
# The block's tag is the only code stored in text order.
TRKI = struct.unpack("<I", b"trki")[0]
ROUT = pc.code("ROUT")
DRM0 = pc.code("drm0")
GUIT = pc.code("GUIT")
MCTR = pc.code("mctr")

AUDIO, FOLDER, DRUM = 3, 4, 1
SECTION_EDITOR, SECTION_CURVES, SECTION_GHOST = 0x01, 0x02, 0x04
SECTION_MEMORY, SECTION_COLOR, SECTION_GUITAR, SECTION_ROUTING = 0x08, 0x10, 0x20, 0x40

# Display flags word: one-bit members (key, bit, inverted).
DISPLAY_BITS = [
    ("mute", 0, False), ("solo", 1, False), ("extended", 3, False),
    ("selected", 4, False), ("in_composite", 5, False), ("display_b", 8, False),
    ("chord_notes_shown", 10, True), ("chord_notes_editable", 11, True),
    ("cpe_shown", 19, True), ("all_note_names", 20, False), ("display_a", 21, False),
    ("keyboard_shown", 22, True), ("clone", 24, False),
]
# Two-bit options, stored as value XOR 3 (0: not stored).
DISPLAY_OPTIONS = [("note_shading", 12), ("phrase_shading", 14), ("phrase_name", 16)]

# 'trki' fields 4 to 30: (key, struct code); None marks a reserved value.
IDEA_FIELDS = [
    ("flag", "i"), (None, "i"), ("phrase_count", "i"), ("arrangement", "i"),
    ("rhythm_count", "i"), ("variation_count", "i"), ("variation_density", "f"),
    ("magnet_mode", "i"), ("arrangement_pattern", "s"), (None, "i"), ("lock_mode", "i"),
    (None, "i"), (None, "i"), (None, "i"), ("harmonize_method", "i"),
    ("harmonize_rule_set", "s"), ("harmonize_simplify", "i"), ("harmonize_weight", "i"),
    ("harmonize_weight_18th", "i"), ("harmonize_weight_rules", "i"),
    ("harmonize_option", "i"), ("harmonize_flags_a", "i"), ("harmonize_flags_b", "i"),
    ("combine_variations", "i"), ("rhythm_mode", "i"), ("keep_variation_order", "i"),
    ("random_variation_order", "i"), ("random_phrase_choice", "i"),
    ("consume_phrases", "i"), (None, "s"),
]
IDEA_DEFAULTS = {
    "flag": 1, "phrase_count": 2, "rhythm_count": 1, "variation_count": 1,
    "variation_density": 0.5, "combine_variations": 1, "keep_variation_order": 1,
    "random_phrase_choice": 1, "harmonize_weight": 3, "harmonize_weight_rules": 3,
    "harmonize_flags_a": 1, "harmonize_flags_b": 128,
}

GUIT_FIELDS = ["capo", "from_fret", "to_fret", "max_frets_strech", "max_fingers_needed",
               "minimum_note_count", "minimum_interval", "ui_update_master_track"]


def i32(v):
    return struct.pack("<i", v)


def i16(v):
    return struct.pack("<h", v)


def i8(v):
    return struct.pack("<b", v)


# ---- display flags ----

def decode_display(word):
    d = {}
    for key, bit, inverted in DISPLAY_BITS:
        d[key] = int(bool(word >> bit & 1) != inverted)
    for key, shift in DISPLAY_OPTIONS:
        stored = word >> shift & 3
        d[key] = None if stored == 0 else stored ^ 3
    d["note_parameters"] = (word >> 18 & 1) | (word >> 23 & 1) << 1
    return d


def encode_display(d):
    word = 0
    for key, bit, inverted in DISPLAY_BITS:
        if bool(d.get(key, 1 if inverted else 0)) != inverted:
            word |= 1 << bit
    for key, shift in DISPLAY_OPTIONS:
        value = d.get(key, 2)
        if value is not None:
            word |= ((value ^ 3) & 3) << shift
    parameters = d.get("note_parameters", 0)
    word |= (parameters & 1) << 18 | (parameters >> 1 & 1) << 23
    return word


# ---- embedded records ----

def read_drm0(r):
    if r.take("I") != DRM0:
        raise ValueError("not a 'drm0' record at %d" % (r.at - 4))
    m = {"name": r.text(), "entries": []}
    count = r.take("i")
    if count < 0 or count * 9 > r.left():
        raise ValueError("%d drum entries do not fit" % count)
    for _ in range(count):
        note, shown = r.take("i"), r.take("i")
        m["entries"].append([note, shown, r.text()])
    return m


def write_drm0(m):
    entries = m.get("entries", [])
    out = pc.u32(DRM0) + pc.text(m.get("name", "")) + i32(len(entries))
    for note, shown, name in entries:
        out += i32(note) + i32(shown) + pc.text(name)
    return out


def read_guit(r):
    if r.take("I") != GUIT or r.take("B") != 1:
        raise ValueError("not a 'GUIT' record at %d" % r.at)
    g = {"string_count": r.take("b")}
    g["notes"] = [r.take("b") for _ in range(max(g["string_count"], 0))]
    for key in GUIT_FIELDS:
        g[key] = r.take("b")
    g["reserved"] = [r.take("I"), r.take("h")]
    return g


def write_guit(g):
    notes = g.get("notes", [40, 45, 50, 55, 59, 64])
    out = pc.u32(GUIT) + pc.u8(1) + i8(g.get("string_count", len(notes)))
    out += b"".join(i8(n) for n in notes)
    defaults = {"to_fret": 24, "max_frets_strech": 3, "max_fingers_needed": 4,
                "minimum_note_count": 3, "minimum_interval": 2, "ui_update_master_track": 1}
    out += b"".join(i8(g.get(key, defaults.get(key, 0))) for key in GUIT_FIELDS)
    return out + pc.u32(0) + i16(0)


def read_mctr(r):
    if r.take("I") != MCTR or r.take("B") != 1:
        raise ValueError("not an 'mctr' record at %d" % r.at)
    m = {"controller": r.take("i"), "status": r.take("i"), "skipped": r.take("i"),
         "flags": r.take("i"), "reserved": r.take("i")}
    count = r.take("i")
    if count * 8 > r.left():
        raise ValueError("%d controller points do not fit" % count)
    m["points"] = [[r.take("f"), r.take("i")] for _ in range(max(count, 0))]
    m["trailer"] = r.take("H") if r.left() >= 2 else None
    if m["trailer"] is not None and m["trailer"] & 1:
        m["constant"] = r.take("f")
    return m


def write_mctr(m):
    points = m.get("points", [])
    out = pc.u32(MCTR) + pc.u8(1) + i32(m.get("controller", 7)) + i32(m.get("status", 0xB0))
    out += i32(m.get("skipped", 0)) + i32(m.get("flags", 0)) + i32(m.get("reserved", 100))
    out += i32(len(points)) + b"".join(pc.f32(v) + i32(t) for v, t in points)
    trailer = m.get("trailer", 0)
    if trailer is None:
        return out
    out += pc.u16(trailer)
    if trailer & 1:
        out += pc.f32(m.get("constant", 0.0))
    return out


def read_rout(r):
    if r.take("I") != ROUT:
        raise ValueError("not a 'ROUT' record at %d" % (r.at - 4))
    rule = {"version": r.take("B")}
    if rule["version"] not in (1, 2):
        raise ValueError("'ROUT' version %d" % rule["version"])
    rule["type"] = r.take("B")
    rule["disabled"] = r.take("B") if rule["version"] == 2 else 0
    rule["value1"], rule["value2"] = r.take("i"), r.take("i")
    rule["value3"], rule["target"] = r.take("f"), r.take("i")
    rule["seed"] = r.seed()
    rule["reserved"] = r.take("h")
    return rule


def write_rout(rule):
    version = rule.get("version", 2)
    out = pc.u32(ROUT) + pc.u8(version) + pc.u8(rule.get("type", 0))
    if version >= 2:
        out += pc.u8(rule.get("disabled", 0))
    out += i32(rule.get("value1", 0)) + i32(rule.get("value2", 0))
    out += pc.f32(rule.get("value3", 1.0)) + i32(rule.get("target", -1))
    seed = rule.get("seed", [0, 0])
    return out + pc.u64(seed[0]) + pc.u64(seed[1]) + i16(rule.get("reserved", 0))


# ---- 'trki' ----

def read_trki(r):
    r.at = (r.at + 3) & ~3
    start = r.at
    b = {"start": start, "size": r.take("i")}
    if r.take("I") != TRKI or r.take("i") != 1:
        raise ValueError("not a 'trki' version 1 block at %d" % start)
    b["reserved"] = []
    for key, kind in IDEA_FIELDS:
        value = r.text() if kind == "s" else r.take(kind)
        if key is None:
            b["reserved"].append(value)
        else:
            b[key] = value
    counts = [r.take("i") for _ in range(3)]
    if min(counts) < 0 or counts[0] * 5 + counts[1] * 5 + counts[2] * 6 > r.left():
        raise ValueError("idea lists of %r do not fit" % counts)
    b["phrases"] = []
    for _ in range(counts[0]):
        phrase, r.at = phrs_codec.read_phrs(r.data, r.at)
        b["phrases"].append(phrase)
    b["rhythms"] = []
    for _ in range(counts[1]):
        rhythm, r.at = pc.read_pdef(r.data, r.at)
        b["rhythms"].append(rhythm)
    b["variations"] = [pc.read_ctrl(r) for _ in range(counts[2])]
    end = (r.at + 3) & ~3
    if end > len(r.data):
        raise ValueError("'trki' padding runs past the end")
    r.at = end
    return b


def write_trki(b, at):
    """The block as it stands when the buffer holds at bytes before it,
    its leading padding included."""
    lead = (-at) % 4
    body = pc.u32(TRKI) + i32(b.get("version", 1))
    reserved = list(b.get("reserved", [0, 0, 0, 0, 0, ""]))
    for key, kind in IDEA_FIELDS:
        value = reserved.pop(0) if key is None else b.get(key, IDEA_DEFAULTS.get(key, 0))
        if kind == "s":
            body += pc.text(value or "")
        elif kind == "f":
            body += pc.f32(value)
        else:
            body += i32(value)
    phrases, rhythms, variations = (b.get(k, []) for k in ("phrases", "rhythms", "variations"))
    counts = b.get("counts", [len(phrases), len(rhythms), len(variations)])
    body += b"".join(i32(c) for c in counts)
    body += b"".join(phrs_codec.write_phrs(p) for p in phrases)
    body += b"".join(pc.write_pdef(d) for d in rhythms)
    body += b"".join(pc.write_ctrl(c) for c in variations)
    size = 4 + len(body)
    size += (-size) % 4
    return bytes(lead) + i32(b.get("size", size)) + body + bytes(size - 4 - len(body))


# ---- 'trak' ----

def read_trak(buf, offset=0):
    """The 'trak' record at offset: (dict, offset after it)."""
    r = pc.Reader(buf, offset)
    if r.take("I") != TRAK or r.take("B") != 1:
        raise ValueError("not a 'trak' version 1 record at %d" % offset)
    d = {"id": r.take("i"), "folder_id": r.take("i"), "channel": r.take("i"),
         "type": r.take("i"), "gain": r.take("f"), "name": r.text(), "height": r.take("i"),
         "old_color": r.take("I"), "note_coloring": r.take("i"), "flags": r.take("I")}
    d["display"] = decode_display(d["flags"])
    d["voicing_kind"], d["voicing_source"] = r.take("i"), r.take("i")
    d["voicing_text"], d["port"] = r.text(), r.text()
    d["instrument"] = None
    if d["type"] not in (AUDIO, FOLDER):
        inst = {"group": r.text(), "name": r.text(), "kind": r.take("i"),
                "plugin_id": r.take("i"), "controller_set": r.take("I"),
                "articulation_set": r.take("I"), "default_articulation": r.take("I"),
                "articulation_word": r.take("i"), "pitch_bend": r.take("h"),
                "reserved": r.take("h"), "program": r.take("i")}
        inst["drum_map"] = read_drm0(r) if d["type"] == DRUM else None
        inst["ideas"] = read_trki(r)
        d["instrument"] = inst
    count = r.take("i")
    if count < 0 or count * 5 > r.left():
        raise ValueError("%d phrases do not fit" % count)
    d["phrases"] = []
    for _ in range(count):
        phrase, r.at = phrs_codec.read_phrs(r.data, r.at)
        d["phrases"].append(phrase)
    count = r.take("i")
    if count < 0 or count * 6 > r.left():
        raise ValueError("%d variations do not fit" % count)
    d["variations"] = [pc.read_ctrl(r) for _ in range(count)]
    count = r.take("i")
    if count < 0 or count * 5 > r.left():
        raise ValueError("%d legacy controllers do not fit" % count)
    d["legacy"] = [read_mctr(r) for _ in range(count)]
    d["envelope"] = pc.read_ctrl(r) if r.take("i") > 0 else None
    sections = d["sections"] = r.take("H")
    if sections & SECTION_EDITOR:
        d["editor_view"] = [r.take("f"), r.take("i"), r.take("i")]
    if sections & SECTION_CURVES:
        d["curves"] = pc.read_curve_list(r)
    if sections & SECTION_GHOST:
        d["ghost"] = r.take("i")
    if sections & SECTION_MEMORY:
        d["view_memory"] = [r.take("i"), r.take("i"), r.take("i")]
    if sections & SECTION_COLOR:
        d["color"] = [r.take("f"), r.take("f"), r.take("f")]
    if sections & SECTION_GUITAR:
        d["guitar"] = read_guit(r)
        d["guitar"]["bits"] = r.take("B")
    if sections & SECTION_ROUTING:
        count = r.take("i")
        if count < 0 or count * 5 > r.left():
            raise ValueError("%d routing rules do not fit" % count)
        d["routing"] = [read_rout(r) for _ in range(count)]
    return d, r.at


def write_trak(d, base=0):
    """The 'trak' record of a track dict (see the module text)."""
    out = pc.u32(TRAK) + pc.u8(1)
    out += i32(d.get("id", 1)) + i32(d.get("folder_id", -1)) + i32(d.get("channel", 0))
    track_type = d.get("type", 0)
    out += i32(track_type) + pc.f32(d.get("gain", 1.0)) + pc.text(d.get("name", ""))
    out += i32(d.get("height", 64)) + pc.u32(d.get("old_color", 0))
    out += i32(d.get("note_coloring", 139))
    display = d.get("display")
    out += pc.u32(encode_display(display) if display is not None else d.get("flags", 0))
    out += i32(d.get("voicing_kind", 0)) + i32(d.get("voicing_source", 1))
    out += pc.text(d.get("voicing_text", "")) + pc.text(d.get("port", ""))
    if track_type not in (AUDIO, FOLDER):
        inst = d.get("instrument") or {}
        out += pc.text(inst.get("group", "")) + pc.text(inst.get("name", ""))
        out += i32(inst.get("kind", 0)) + i32(inst.get("plugin_id", -1))
        out += pc.u32(inst.get("controller_set", 0)) + pc.u32(inst.get("articulation_set", 0))
        out += pc.u32(inst.get("default_articulation", 0))
        out += i32(inst.get("articulation_word", -1)) + i16(inst.get("pitch_bend", 2))
        out += i16(inst.get("reserved", 0)) + i32(inst.get("program", 0))
        if track_type == DRUM:
            out += write_drm0(inst.get("drum_map") or {})
        out += write_trki(inst.get("ideas") or {}, base + len(out))
    phrases = d.get("phrases", [])
    out += i32(d.get("phrase_count", len(phrases)))
    out += b"".join(phrs_codec.write_phrs(p) for p in phrases)
    variations = d.get("variations", [])
    out += i32(d.get("variation_count", len(variations)))
    out += b"".join(pc.write_ctrl(c) for c in variations)
    legacy = d.get("legacy", [])
    out += i32(d.get("legacy_count", len(legacy)))
    out += b"".join(write_mctr(m) for m in legacy)
    envelope = d.get("envelope")
    out += i32(0) if envelope is None else i32(1) + pc.write_ctrl(envelope)
    sections = d.get("sections")
    if sections is None:
        sections = 0
        for key, bit in (("editor_view", SECTION_EDITOR), ("curves", SECTION_CURVES),
                         ("ghost", SECTION_GHOST), ("view_memory", SECTION_MEMORY),
                         ("color", SECTION_COLOR), ("guitar", SECTION_GUITAR),
                         ("routing", SECTION_ROUTING)):
            if key in d:
                sections |= bit
    out += pc.u16(sections)
    if sections & SECTION_EDITOR:
        view = d.get("editor_view", [-1.0, -1, 0])
        out += pc.f32(view[0]) + i32(view[1]) + i32(view[2])
    if sections & SECTION_CURVES:
        out += pc.write_curve_list(d.get("curves", []))
    if sections & SECTION_GHOST:
        out += i32(d.get("ghost", 0))
    if sections & SECTION_MEMORY:
        out += b"".join(i32(v) for v in d.get("view_memory", [0, 160, 11]))
    if sections & SECTION_COLOR:
        out += b"".join(pc.f32(v) for v in d.get("color", [230.0, 0.2, 0.8]))
    if sections & SECTION_GUITAR:
        guitar = d.get("guitar", {})
        out += write_guit(guitar) + pc.u8(guitar.get("bits", 0))
    if sections & SECTION_ROUTING:
        rules = d.get("routing", [])
        out += i32(d.get("routing_count", len(rules)))
        out += b"".join(write_rout(rule) for rule in rules)
    return out


def _decode(path):
    with open(path, "rb") as f:
        data = f.read()
    record, end = read_trak(data, 0)
    if end != len(data):
        raise ValueError("%d bytes after the record" % (len(data) - end))
    return record


def _merge(base, change):
    if not isinstance(base, dict) or not isinstance(change, dict):
        return change
    merged = dict(base)
    for key, value in change.items():
        merged[key] = _merge(base.get(key), value)
    return merged


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "dump":
            print(json.dumps(pc._plain(_decode(argv[2])), sort_keys=True))
            return 0
        if len(argv) == 4 and argv[1] == "expect":
            found = pc._mismatch(json.loads(argv[3]), pc._plain(_decode(argv[2])), "trak")
            if found:
                print("mismatch: %s" % found)
                return 1
            return 0
        if len(argv) == 5 and argv[1] == "patch":
            record = _merge(pc._plain(_decode(argv[2])), json.loads(argv[3]))
            with open(argv[4], "wb") as f:
                f.write(write_trak(record))
            return 0
        if len(argv) == 4 and argv[1] == "write":
            with open(argv[3], "wb") as f:
                f.write(write_trak(json.loads(argv[2])))
            return 0
    except (ValueError, struct.error, KeyError) as error:
        print("error: %s" % error)
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
