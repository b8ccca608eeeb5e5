#!/usr/bin/env python3
"""Independent reader and writer of the Melody Editor's state record 'MelX'
(versions 1 to 4), written from the record's field table on Python's struct
module (little-endian throughout). The nested records go through the earlier
codecs: the melody model 'Melo' through melo_records.py, the scale 'scal'
and the chords 'chrd' through phrs_codec.py, the note list 'nlst' through
pdef_codec.py. The chord track's "cprg" atom is read and written here.

A record is a dict:
    version                      1 to 4
    melody_length, melody_variety, rhythm_variety, rhythm_style, tempo
    model                        a 'Melo' dict (melo_records.py)
    scale                        a 'scal' dict (version 2 and later)
    chords_on                    int (version 3 and later)
    chords                       {"name", "chords": ['chrd' dicts]}, present
                                 when chords_on is not 0
    play_chords, root_position, chord_velocity, reserved, chord_instrument
                                 version 4
    notes                        an 'nlst' dict (pdef_codec.py)
Missing keys take the values of a fresh editor, so a dict may be short. The
record is taken to start at offset 0 of its file: the chord track's atom is
aligned to a multiple of 4 from there.

Command line:
    melx_record.py dump FILE          the record as JSON (exit 1 when it does
                                      not decode or bytes are left over)
    melx_record.py encode JSON FILE   writes the record described by JSON
    melx_record.py expect FILE JSON   exit 0 when the record holds every key
                                      and value of JSON (recursively; lists
                                      match item by item), else prints the
                                      first difference and exits 1
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(TESTS, "BaseClasses", "Phrases", "data"))
sys.path.insert(0, os.path.join(TESTS, "BaseClasses", "Melody", "data"))
import melo_records  # noqa: E402
import pdef_codec as pc  # noqa: E402
import phrs_codec  # noqa: E402

MELX = pc.code("MelX")
CPRG = struct.unpack("<I", b"cprg")[0]  # the atom's tag bytes in text order

DEFAULTS = {
    "version": 4, "melody_length": 16, "melody_variety": 2, "rhythm_variety": 2,
    "rhythm_style": 0, "tempo": 120.0, "model": {}, "scale": {"name": "Major"},
    "chords_on": 0, "chords": {"name": "", "chords": []}, "play_chords": 0,
    "root_position": 0, "chord_velocity": 100, "reserved": 0, "chord_instrument": 0,
    "notes": {"length": 4096, "notes": []},
}
PLAYBACK = ["play_chords", "root_position", "chord_velocity", "reserved", "chord_instrument"]


def round4(n):
    return (n + 3) & ~3


# ---- the "cprg" atom ----

def read_cprg(r):
    start = round4(r.at)
    if start + 12 > len(r.data):
        raise ValueError("'cprg' atom header cut at %d" % start)
    r.at = start
    length = r.take("I")
    if r.take("I") != CPRG:
        raise ValueError("not a 'cprg' atom at %d" % start)
    if r.take("I") != 1:
        raise ValueError("'cprg' version")
    atom = {"name": r.text(), "chords": []}
    count = r.take("i")
    if count > 256:
        raise ValueError("%d chords" % count)
    for _ in range(max(count, 0)):
        atom["chords"].append(phrs_codec.read_chord(r))
    r.at = round4(r.at)
    if r.at > len(r.data):
        raise ValueError("'cprg' padding cut")
    if length != r.at - start:
        raise ValueError("'cprg' length %d, atom takes %d" % (length, r.at - start))
    return atom


def write_cprg(out, atom):
    while len(out) % 4:
        out += b"\0"
    start = len(out)
    body = pc.u32(0) + struct.pack("<I", CPRG) + pc.u32(1) + pc.text(atom.get("name", ""))
    chords = atom.get("chords", [])
    body += pc.u32(len(chords)) + b"".join(phrs_codec.write_chord(c) for c in chords)
    out += body
    while len(out) % 4:
        out += b"\0"
    out[start:start + 4] = pc.u32(len(out) - start)


# ---- 'MelX' ----

def read_model(r):
    mr = melo_records.Reader(r.data, r.at)
    model = melo_records.read_model(mr)
    r.at = mr.pos
    return model


def decode(data):
    r = pc.Reader(data)
    if r.take("I") != MELX:
        raise ValueError("not a 'MelX' record")
    v = r.take("i")
    if not 1 <= v <= 4:
        raise ValueError("'MelX' version %d" % v)
    m = {"version": v}
    for key in ("melody_length", "melody_variety", "rhythm_variety", "rhythm_style"):
        m[key] = r.take("i")
    m["tempo"] = r.take("f")
    m["model"] = read_model(r)
    if v >= 2:
        m["scale"] = phrs_codec.read_scale(r)
    if v >= 3:
        m["chords_on"] = r.take("i")
        if m["chords_on"] != 0:
            m["chords"] = read_cprg(r)
    if v >= 4:
        for key in PLAYBACK:
            m[key] = r.take("i")
    m["notes"] = pc.read_nlst(r)
    if r.left() != 0:
        raise ValueError("%d bytes left after the record" % r.left())
    return m


def encode(fields):
    m = dict(DEFAULTS)
    m.update(fields)
    v = m["version"]
    out = bytearray(pc.u32(MELX) + pc.u32(v))
    for key in ("melody_length", "melody_variety", "rhythm_variety", "rhythm_style"):
        out += pc.u32(m[key])
    out += pc.f32(m["tempo"])
    out += melo_records.encode(dict(m["model"], record="Melo"))
    if v >= 2:
        out += phrs_codec.write_scale(m["scale"])
    if v >= 3:
        out += pc.u32(m["chords_on"])
        if m["chords_on"] != 0:
            write_cprg(out, m["chords"])
    if v >= 4:
        for key in PLAYBACK:
            out += pc.u32(m[key])
    out += pc.write_nlst(m["notes"])
    return bytes(out)


def first_mismatch(expected, got, path):
    if isinstance(expected, dict):
        if not isinstance(got, dict):
            return "%s: not an object" % path
        for key, value in expected.items():
            if key not in got:
                return "%s.%s missing" % (path, key)
            found = first_mismatch(value, got[key], path + "." + key)
            if found:
                return found
        return None
    if isinstance(expected, list):
        if not isinstance(got, list) or len(got) != len(expected):
            return "%s: %r, expected %d entries" % (path, got, len(expected))
        for i, (e, g) in enumerate(zip(expected, got)):
            found = first_mismatch(e, g, "%s[%d]" % (path, i))
            if found:
                return found
        return None
    if isinstance(expected, float) or isinstance(got, float):
        same = melo_records.f32(float(expected)) == melo_records.f32(float(got))
    else:
        same = expected == got
    return None if same else "%s: record %r, expected %r" % (path, got, expected)


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record = decode(data)
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            print(error)
            return 1
        print(json.dumps(melo_records.printable(record), sort_keys=True))
        return 0
    if len(argv) == 4 and argv[1] == "encode":
        with open(argv[3], "wb") as f:
            f.write(encode(json.loads(argv[2])))
        return 0
    if len(argv) == 4 and argv[1] == "expect":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record = decode(data)
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            print(error)
            return 1
        found = first_mismatch(json.loads(argv[3]), record, "")
        if found:
            print(found)
            return 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
