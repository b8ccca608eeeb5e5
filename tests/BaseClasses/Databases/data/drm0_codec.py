#!/usr/bin/env python3
"""Independent codec of the drum-map record 'drm0'.

Written from the record table, not from the engine's writer:
  int32 tag 'drm0' (the u32 0x64726D30, so the bytes "0mrd"),
  the map's name (text), int32 entry count, then per entry
  int32 note, int32 shown flag, the entry's name (text).
Integers are little-endian and signed; a text is its bytes and one zero
byte. Nothing follows the last entry.

  drm0_codec.py encode FILE
      writes the hand-built map below into FILE
  drm0_codec.py decode FILE
      prints "name TEXT", "count N", then "entry NOTE SHOWN TEXT" per entry,
      and fails when the record does not end exactly at the file's end
"""
import struct
import sys

TAG = 0x64726D30

# Negative values and a note above 255 check the sign widening and that
# lookups use the note's low byte; the long name is cut to 63 bytes on reading.
FIXTURE = ("Studio Kit", [
    (36, 1, "Kick"),
    (38, 0, "Snare"),
    (291, 7, "Low byte 35"),
    (-3, -1, "Chord 5th"),
    (42, 1, "H" * 70),
])


def text(value):
    return value.encode("utf-8") + b"\0"


def encode(name, entries):
    out = struct.pack("<I", TAG) + text(name) + struct.pack("<i", len(entries))
    for note, shown, entry_name in entries:
        out += struct.pack("<ii", note, shown) + text(entry_name)
    return out


def read_text(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("utf-8"), end + 1


def decode(data):
    (tag,) = struct.unpack_from("<I", data, 0)
    if tag != TAG:
        raise ValueError("tag %08x" % tag)
    name, pos = read_text(data, 4)
    (count,) = struct.unpack_from("<i", data, pos)
    pos += 4
    lines = ["name " + name, "count %d" % count]
    for _ in range(count):
        note, shown = struct.unpack_from("<ii", data, pos)
        entry_name, pos = read_text(data, pos + 8)
        lines.append("entry %d %d %s" % (note, shown, entry_name))
    if pos != len(data):
        raise ValueError("%d bytes after the record" % (len(data) - pos))
    return lines


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("encode", "decode"):
        sys.stderr.write(__doc__)
        return 2
    if sys.argv[1] == "encode":
        with open(sys.argv[2], "wb") as f:
            f.write(encode(*FIXTURE))
        return 0
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    print("\n".join(decode(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
