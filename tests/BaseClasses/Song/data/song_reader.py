#!/usr/bin/env python3
"""Independent reader of the song file: the 'Sng5' container, the song
record 'TA40' (versions 1 and 2), its idea block 'sngi', the structure
records 'frag' and the guitar set-up 'GUIT'. The envelope ('ctrl'), chord
('chrd') and scale ('scal') records inside go through the decoders of the
phrase and controller tests.

Written from the record tables on Python's struct and zlib modules, not from
the engine's writer.

    song_reader.py dump FILE        the song as JSON; exit 1 when it does not
                                    decode or bytes are left over
    song_reader.py ladder FILE DIR  writes damaged copies of FILE's record
                                    into DIR and an index DIR/index.txt of
                                    "name ok|fail" lines: what a reader must
                                    answer for each
"""
import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Phrases", "data"))
import pdef_codec as pc  # noqa: E402
import phrs_codec as rc  # noqa: E402

TA40 = pc.code("TA40")
SNGI = pc.code("sngi")
FRAG = pc.code("frag")
SNG5 = pc.code("Sng5")
GUIT = pc.code("GUIT")
PROCESS_DATA_BYTE = 0xA7  # the song-data scramble: every byte exclusive-or this
FLAG_NAMES = ["flag_a", "flag_b", "history", "flag_c", "daw_view", "daw_sizes_reset",
              "hidden_track_filter"]


def unscramble(data):
    return bytes(b ^ PROCESS_DATA_BYTE for b in data)


def record_of_file(data):
    """The song record a file holds, and how it was held."""
    if len(data) >= 12 and struct.unpack_from("<I", data, 0)[0] == SNG5:
        unpacked, packed = struct.unpack_from("<ii", data, 4)
        if packed < 0 or 12 + packed > len(data):
            raise ValueError("packed size %d beyond the file" % packed)
        record = zlib.decompress(data[12:12 + packed])
        if len(record) != unpacked:
            raise ValueError("unpacked %d bytes, header says %d" % (len(record), unpacked))
        if 12 + packed != len(data):
            raise ValueError("bytes after the packed stream")
        return record, "packed"
    if len(data) > 4 and data[4] & 0x80:
        return unscramble(data), "scrambled"
    return bytes(data), "plain"


def read_sngi(r):
    if r.take("I") != SNGI or r.take("B") != 1:
        raise ValueError("not a 'sngi' block at %d" % r.at)
    names = ["part_source_mode", "reserved_1", "part_length_bars", "part_signature",
             "part_naming_flags", "new_part", "progression_source", "progression_option"]
    d = {name: r.take("i") for name in names}
    d["part_tempo"] = r.take("f")
    d["rule_set_name"] = r.text()
    d["chord_count"] = r.take("i")
    d["rule_parameter"] = r.take("f")
    d["count_chords_from_structure"] = r.take("i")
    d["rule_flag"] = r.take("i")
    d["idea_value_1"] = r.take("Q")
    d["idea_value_2"] = r.take("Q")
    d["reserved_2"] = r.take("i")
    d["scale"] = rc.read_scale(r)
    d["progression_count"] = r.take("i")
    if d["progression_count"] != 0:
        raise ValueError("idea progressions are not decoded here")
    d["reserved_end"] = r.take("h")
    return d


def read_plugin_texts(r):
    count = r.take("B")
    records = [{"first": "", "second": "", "value": 0} for _ in range(8)]
    if count == 0:
        return count, records
    for i in range(6):
        records[i]["first"] = r.text()
        records[i]["second"] = r.text()
    for i in range(6):
        records[i]["value"] = r.take("i")
    last = 8 if struct.unpack("<b", bytes([count]))[0] >= 8 else 7
    for i in range(6, last):
        records[i]["first"] = r.text()
        records[i]["second"] = r.text()
        records[i]["value"] = r.take("i")
    return count, records


def read_frag(r, depth=0):
    if depth > 64:
        raise ValueError("structure nested too deep")
    tag = r.take("I")
    if tag != FRAG or r.take("B") != 1:
        raise ValueError("not a 'frag' record at %d" % r.at)
    f = {"name": r.text(), "parent": r.text(), "tempo": r.take("f"),
         "signature": r.take("I"), "length": r.take("i"), "naming": r.take("i"),
         "magnet": r.take("i"), "colour": r.take("I"), "flags": r.take("i"),
         "rules": r.text()}
    f["scale"] = rc.read_scale(r) if r.take("B") else None
    f["chord"] = rc.read_chord(r) if r.take("B") else None
    count = r.take("i")
    if count < 0 or count * 5 > r.left():
        raise ValueError("%d children do not fit" % count)
    f["children"] = [read_frag(r, depth + 1) for _ in range(count)]
    if r.take("h") != 0:
        raise ValueError("'frag' end mark is not 0")
    return f


def read_guit(r):
    if r.take("I") != GUIT or r.take("B") != 1:
        raise ValueError("not a 'GUIT' record at %d" % r.at)
    count = max(r.take("b"), 0)
    g = {"notes": [r.take("b") for _ in range(count)]}
    for name in ["capo", "from_fret", "to_fret", "max_frets_strech", "max_fingers_needed",
                 "minimum_note_count", "minimum_interval", "ui_update_master_track"]:
        g[name] = r.take("b")
    r.take("I")
    r.take("h")
    return g


def read_song(record):
    """The decoded song and the offsets where each field ends (for ladders)."""
    r = pc.Reader(record)
    marks = []
    if r.take("I") != TA40:
        raise ValueError("not a 'TA40' record")
    s = {"version": r.take("i")}
    if s["version"] not in (1, 2):
        raise ValueError("version %d" % s["version"])
    marks.append(("header", r.at))
    s["title"] = r.text()
    s["composer"] = r.text()
    s["save_date"] = [r.take("i") for _ in range(6)]
    s["next_track_id"] = r.take("i")
    if s["version"] == 2:
        s["unique_id"] = r.take("Q")
    s["words_a_h"] = [r.take("i") for _ in range(8)]
    s["next_phrase_id"] = r.take("i")
    s["word_i"] = r.take("i")
    flags = r.take("i")
    s["flags"] = {name: bool(flags >> bit & 1) for bit, name in enumerate(FLAG_NAMES)}
    s["words_j_o"] = [r.take("i") for _ in range(6)]
    s["count_in"] = r.take("i")
    s["values_p_v"] = [r.take("f") for _ in range(7)]
    s["word_w"] = r.take("i")
    s["settings_text"] = r.text()
    marks.append(("settings", r.at))
    s["idea"] = read_sngi(r)
    marks.append(("idea", r.at))
    s["plugin_count"], s["plugin_texts"] = read_plugin_texts(r)
    marks.append(("plugin", r.at))
    s["structure"] = read_frag(r)
    marks.append(("structure", r.at))
    s["track_count"] = r.take("i")
    if s["track_count"] != 0:
        raise ValueError("track records are not decoded here")
    marks.append(("tracks", r.at))
    s["envelope"] = pc.read_ctrl(r)
    marks.append(("envelope", r.at))
    s["reserved"] = r.take("i")
    s["tail_flags"] = r.take("h")
    marks.append(("tail", r.at))
    if s["tail_flags"] & 1:
        s["guitar"] = read_guit(r)
    marks.append(("guitar", r.at))
    if r.left() != 0:
        raise ValueError("%d bytes left over" % r.left())
    return s, marks


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    record, held = record_of_file(data)
    song, _ = read_song(record)
    song["held"] = held
    print(json.dumps(song, sort_keys=True, default=str))


def ladder(path, folder):
    """Cuts at every field end and a byte either side, flips bytes and
    over-claims counts and sizes. A record that ends before its structure
    starts must fail; one cut after it reads with defaults."""
    with open(path, "rb") as f:
        data = f.read()
    record, _ = record_of_file(data)
    _, marks = read_song(record)
    structure_end = dict(marks)["structure"]
    cases = []
    cuts = {0, 2, 4, 7, len(record) - 1}
    for _, at in marks:
        cuts.update({at - 1, at, at + 1})
    structure_start = dict(marks)["plugin"]
    for at in sorted(c for c in cuts if 0 <= c <= len(record)):
        # A structure cut short reads its missing fields as 0: either answer.
        expect = "ok" if at >= structure_end else "fail" if at <= structure_start else "either"
        cases.append(("cut_%05d" % at, record[:at], expect))
    # A wrong version.
    for version in (0, 3, -1):
        cases.append(("version_%d" % version,
                      record[:4] + struct.pack("<i", version) + record[8:], "fail"))
    # The settings text without its end runs into the end of the record.
    title_at = dict(marks)["header"]
    cases.append(("text_unended", record[:title_at] + b"x" * 300, "fail"))
    # Over-claiming counts: the idea progressions and the track count.
    idea_end = dict(marks)["idea"]
    count_at = idea_end - 2 - 4
    cases.append(("idea_progressions_huge",
                  record[:count_at] + struct.pack("<i", 0x7FFFFFFF) + record[count_at + 4:],
                  "either"))
    tracks_at = dict(marks)["structure"]
    cases.append(("tracks_huge",
                  record[:tracks_at] + struct.pack("<i", 0x7FFFFFFF) + record[tracks_at + 4:],
                  "fail"))
    cases.append(("tracks_negative",
                  record[:tracks_at] + struct.pack("<i", -5) + record[tracks_at + 4:], "ok"))
    # Flips of single bytes at every tenth byte: either answer, never a crash.
    for at in range(0, len(record), 10):
        flipped = bytearray(record)
        flipped[at] ^= 0xFF
        cases.append(("flip_%05d" % at, bytes(flipped), "either"))
    # Containers that over-claim.
    packed = zlib.compress(record)
    container = lambda unpacked, size, body: (struct.pack("<Iii", SNG5, unpacked, size) + body)
    cases.append(("sng5_good.sng", container(len(record), len(packed), packed), "ok"))
    cases.append(("sng5_packed_beyond.sng",
                  container(len(record), len(packed) + 100, packed), "fail"))
    cases.append(("sng5_unpacked_huge.sng", container(0x7FFFFFFF, len(packed), packed), "fail"))
    cases.append(("sng5_unpacked_short.sng",
                  container(len(record) - 1, len(packed), packed), "fail"))
    cases.append(("sng5_cut.sng", container(len(record), len(packed), packed)[:40], "fail"))
    cases.append(("sng5_negative.sng", container(-1, -1, packed), "fail"))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.txt"), "w") as index:
        for name, body, expect in cases:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
            index.write("%s %s\n" % (name, expect))
    print(len(cases))


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        dump(argv[2])
    elif len(argv) == 4 and argv[1] == "ladder":
        ladder(argv[2], argv[3])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ValueError as error:
        print("error: %s" % error)
        sys.exit(1)
