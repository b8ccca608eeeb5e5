#!/usr/bin/env python3
"""The guitar set-up record 'GUIT', version 1, from its field table.

  decode HEX            print the fields of one whole record, one "name=value" a line
  encode NAME=VALUE...  print the record's bytes in hex (notes as a comma list)
"""
import struct
import sys

TAG = b"TIUG"  # 'GUIT' as a little-endian 32-bit value
FIELDS = ["capo", "from_fret", "to_fret", "max_frets_strech", "max_fingers_needed",
          "minimum_note_count", "minimum_interval", "ui_update_master_track"]


def decode(data):
    if data[:4] != TAG or data[4] != 1:
        raise SystemExit("bad tag or version")
    (n,) = struct.unpack_from("<b", data, 5)
    count = max(n, 0)
    notes = struct.unpack_from("<%db" % count, data, 6)
    values = struct.unpack_from("<8b", data, 6 + count)
    reserved_word, reserved_short = struct.unpack_from("<Ih", data, 14 + count)
    if len(data) != 20 + count:
        raise SystemExit("record is %d bytes, expected %d" % (len(data), 20 + count))
    if reserved_word != 0 or reserved_short != 0:
        raise SystemExit("reserved bytes are not zero")
    lines = ["string_count=%d" % n, "notes=" + ",".join(str(v) for v in notes)]
    lines += ["%s=%d" % (name, v) for name, v in zip(FIELDS, values)]
    return "\n".join(lines)


def encode(args):
    fields = dict(a.split("=", 1) for a in args)
    notes = [int(v) for v in fields.get("notes", "").split(",") if v != ""]
    n = int(fields.get("string_count", len(notes)))
    out = TAG + struct.pack("<Bb", 1, n) + struct.pack("<%db" % len(notes), *notes)
    out += struct.pack("<8b", *(int(fields.get(name, 0)) for name in FIELDS))
    out += struct.pack("<Ih", 0, 0)
    return out.hex()


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "decode" and len(sys.argv) == 3:
        print(decode(bytes.fromhex(sys.argv[2])))
    elif len(sys.argv) >= 2 and sys.argv[1] == "encode":
        print(encode(sys.argv[2:]))
    else:
        raise SystemExit(__doc__)
