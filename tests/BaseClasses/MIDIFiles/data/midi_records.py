#!/usr/bin/env python3
"""The 'MIDf' and 'MIDt' records written from their field table with
struct, apart from our code.

Usage: midi_records.py encode OUT   writes the fixture below as a 'MIDf' record
       midi_records.py decode FILE  prints the record's fields, one per line
"""
import struct
import sys

FILE_TAG = 0x4D494466   # 'MIDf'
TRACK_TAG = 0x4D494474  # 'MIDt'

# tempo, numerator, denominator, format, header_tracks, division, end_time,
# start_position, end_position, then the groups: channel, program,
# multiple_programs, name, notes (time, length, status, note, velocity).
FIXTURE = (
    132.5, 6, 8, 1, 3, 480, 4300, 256, 2560,
    [
        (0, 40, 0, b"Lead", [(0, 480, 0x90, 60, 100), (65535, 0xFFFFFF - 1, 0x90, 127, 1)]),
        (9, 0xFF, 1, b"Kit", [(70000, 10, 0x90, 36, 90), ((1 << 32) + 5, 3, 0x90, 38, 80)]),
        (2, 0, 0, b"", []),
    ],
)


def compact(notes):
    return all((t >> 16) == 0 and length < (1 << 24) for t, length, _, _, _ in notes)


def encode_track(channel, program, multiple, name, notes):
    out = struct.pack("<IIBBB", TRACK_TAG, 1, channel, program, multiple) + name + b"\0"
    small = compact(notes)
    out += struct.pack("<BI", 1 if small else 0, len(notes))
    for t, length, status, note, velocity in notes:
        if small:
            out += struct.pack("<I", t) + struct.pack("<I", length)[:3]
        else:
            out += struct.pack("<QI", t, length)
        out += struct.pack("<BBB", status, note, velocity)
    return out


def encode(fixture):
    tempo, num, den, fmt, tracks, division, end, start_pos, end_pos, groups = fixture
    out = struct.pack("<IIfBBBBIIIII", FILE_TAG, 1, tempo, num, den, fmt, tracks, division, end,
                      start_pos, end_pos, len(groups))
    for g in groups:
        out += encode_track(*g)
    return out


def decode(data):
    lines = []
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    tag, version, tempo, num, den, fmt, tracks, division, end, sp, ep, count = take("<IIfBBBBIIIII")
    assert tag == FILE_TAG and version == 1
    lines.append("file %.3f %d/%d format %d tracks %d division %d end %d span %d-%d groups %d" %
                 (tempo, num, den, fmt, tracks, division, end, sp, ep, count))
    for _ in range(count):
        tag, version, channel, program, multiple = take("<IIBBB")
        assert tag == TRACK_TAG and version == 1
        name_end = data.index(b"\0", pos)
        name = data[pos:name_end].decode("latin-1")
        pos = name_end + 1
        small, n = take("<BI")
        lines.append("group %d %d %d %s compact %d notes %d" %
                     (channel, program, multiple, name, small, n))
        for _ in range(n):
            if small:
                (t,) = take("<i")
                low = take("<BBB")
                length = low[0] | low[1] << 8 | low[2] << 16
            else:
                t, length = take("<QI")
            status, note, velocity = take("<BBB")
            lines.append("note %d %d %d %d %d" % (t, length, status, note, velocity))
    assert pos == len(data), "bytes left after the record"
    return lines


if sys.argv[1] == "encode":
    with open(sys.argv[2], "wb") as f:
        f.write(encode(FIXTURE))
else:
    with open(sys.argv[2], "rb") as f:
        print("\n".join(decode(f.read())))
