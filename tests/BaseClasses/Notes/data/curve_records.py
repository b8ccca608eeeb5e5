#!/usr/bin/env python3
"""Independent reader and writer of controller curve records.

'Mcrv' (one curve), all little-endian:
  0  4  tag, the bytes "vrcM"
  4  4  int32 version, 1
  8  1  controller      9  1  event density
  10 1  editing tool    11 1  state flags
  12 4  float32 constant value
  16 4  int32 reserved value
  20 4  uint32 point count n
  24 13n points: int32 time, float32 value, float32 shape, uint8 type
  24+13n 2  int16 terminator 0
'MCCs' (a curve list): the bytes "sCCM", int32 version 1, uint32 curve
count n, then n 'Mcrv' records.

  curve_records.py dump FILE
      prints the record at the start of FILE, one line per curve and per
      point; floats as %.9g so that every float32 prints exactly.
  curve_records.py write JSON FILE
      writes the record described by JSON:
      {"list": bool, "curves": [{"controller", "density", "tool", "flags",
      "constant", "reserved", "points": [[time, value, shape, type], ...]}]}
"""
import json
import struct
import sys

CURVE_TAG = b"vrcM"
LIST_TAG = b"sCCM"
HEADER = struct.Struct("<4siBBBBfiI")
POINT = struct.Struct("<iffB")
TERMINATOR = struct.Struct("<h")


def read_curve(data, offset):
    if data[offset:offset + 4] != CURVE_TAG:
        sys.exit("no 'Mcrv' tag at %d" % offset)
    tag, version, controller, density, tool, flags, constant, reserved, count = \
        HEADER.unpack_from(data, offset)
    if version != 1:
        sys.exit("curve version %d" % version)
    offset += HEADER.size
    if offset + count * POINT.size + TERMINATOR.size > len(data):
        sys.exit("%d points run past the end" % count)
    lines = ["curve controller=%d density=%d tool=%d flags=%d constant=%.9g reserved=%d points=%d"
             % (controller, density, tool, flags, constant, reserved, count)]
    for _ in range(count):
        time, value, shape, kind = POINT.unpack_from(data, offset)
        lines.append("point time=%d value=%.9g shape=%.9g type=%d" % (time, value, shape, kind))
        offset += POINT.size
    (terminator,) = TERMINATOR.unpack_from(data, offset)
    if terminator != 0:
        sys.exit("terminator %d" % terminator)
    return lines, offset + TERMINATOR.size


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = []
    if data[:4] == LIST_TAG:
        version, count = struct.unpack_from("<iI", data, 4)
        if version != 1:
            sys.exit("list version %d" % version)
        lines.append("list curves=%d" % count)
        offset = 12
        for _ in range(count):
            curve, offset = read_curve(data, offset)
            lines.extend(curve)
    else:
        curve, offset = read_curve(data, 0)
        lines.extend(curve)
    if offset != len(data):
        sys.exit("%d bytes after the record" % (len(data) - offset))
    print("\n".join(lines))


def curve_bytes(curve):
    points = curve.get("points", [])
    out = HEADER.pack(CURVE_TAG, 1, curve["controller"], curve["density"], curve["tool"],
                      curve["flags"], curve["constant"], curve["reserved"], len(points))
    for time, value, shape, kind in points:
        out += POINT.pack(time, value, shape, kind)
    return out + TERMINATOR.pack(0)


def write(plan_text, path):
    plan = json.loads(plan_text)
    curves = plan["curves"]
    if plan.get("list"):
        out = LIST_TAG + struct.pack("<iI", 1, len(curves))
        out += b"".join(curve_bytes(c) for c in curves)
    else:
        out = curve_bytes(curves[0])
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
