#!/usr/bin/env python3
"""Independent encoder and decoder of the instrument menu statistics.

Written from the record's table with nothing but `struct`:
  int32 'Iusg' (little-endian), uint8 version 1, 4 x float32 kind scores,
  then for each of the four kinds: uint32 count, count x (float32, name NUL).

Commands:
  encode FILE SPEC   write the record; SPEC is
                     "s0,s1,s2,s3|name=count;name=count|...|..." (4 kind lists)
  decode FILE        print "scores s0 s1 s2 s3", then "kind K name count"
                     per item, each float as the hex of its 32 bits
"""
import struct
import sys

TAG = 0x49757367  # 'Iusg'


def bits(value):
    return "%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def encode(path, layout):
    parts = layout.split("|")
    scores = [float(x) for x in parts[0].split(",")]
    out = struct.pack("<iB", TAG, 1) + struct.pack("<4f", *scores)
    for kind in range(4):
        text = parts[1 + kind] if 1 + kind < len(parts) else ""
        items = [p.rsplit("=", 1) for p in text.split(";") if p]
        out += struct.pack("<I", len(items))
        for name, count in items:
            out += struct.pack("<f", float(count)) + name.encode("utf-8") + b"\0"
    with open(path, "wb") as f:
        f.write(out)


def decode(path):
    data = open(path, "rb").read()
    tag, version = struct.unpack_from("<iB", data, 0)
    if tag != TAG or version != 1:
        raise SystemExit("bad tag or version")
    pos = 5
    scores = struct.unpack_from("<4f", data, pos)
    pos += 16
    lines = ["scores " + " ".join(bits(s) for s in scores)]
    for kind in range(4):
        (count,) = struct.unpack_from("<I", data, pos)
        pos += 4
        for _ in range(count):
            (value,) = struct.unpack_from("<f", data, pos)
            pos += 4
            end = data.index(b"\0", pos)
            name = data[pos:end].decode("utf-8")
            pos = end + 1
            lines.append("kind %d %s %s" % (kind, name, bits(value)))
    if pos != len(data):
        raise SystemExit("trailing bytes")
    print("\n".join(lines))


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        encode(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "decode":
        decode(sys.argv[2])
    else:
        raise SystemExit("unknown command")
