#!/usr/bin/env python3
"""Builds and reads the plug-in's state chunk with struct alone.

Layout: 32-bit little-endian integers. The magic is the value whose
big-endian reading spells the four characters ('Cnt2': bytes 2 t n C).
  'Cnt2': magic, width, height, left, top, payload length L, L bytes
  'Cntv': magic, payload length L, L bytes
Whatever follows the payload (the framework's bypass integer) is "rest".

  plugin_chunk.py build OUT MAGIC WIDTH HEIGHT LEFT TOP PAYLOAD_HEX [REST_HEX]
  plugin_chunk.py read IN
read prints one line:
  magic=Cnt2 width=W height=H left=L top=T length=N payload=HEX rest=HEX
('Cntv' prints no frame fields); exit 1 when the chunk is not readable.
"""
import struct
import sys


def magic_value(code):
    return struct.unpack(">i", code.encode("ascii"))[0]


def build(args):
    out, code, width, height, left, top, payload_hex = args[:7]
    rest = bytes.fromhex(args[7]) if len(args) > 7 else b""
    payload = bytes.fromhex(payload_hex)
    data = struct.pack("<i", magic_value(code))
    if code == "Cnt2":
        data += struct.pack("<4i", int(width), int(height), int(left), int(top))
    data += struct.pack("<i", len(payload)) + payload + rest
    with open(out, "wb") as f:
        f.write(data)
    return 0


def read(args):
    with open(args[0], "rb") as f:
        data = f.read()
    if len(data) < 4:
        print("short")
        return 1
    (magic,) = struct.unpack_from("<i", data, 0)
    fields = ""
    if magic == magic_value("Cnt2"):
        if len(data) < 24:
            print("short")
            return 1
        width, height, left, top, length = struct.unpack_from("<5i", data, 4)
        fields = "magic=Cnt2 width=%d height=%d left=%d top=%d" % (width, height, left, top)
        start = 24
    elif magic == magic_value("Cntv"):
        if len(data) < 8:
            print("short")
            return 1
        (length,) = struct.unpack_from("<i", data, 4)
        fields = "magic=Cntv"
        start = 8
    else:
        print("foreign")
        return 1
    if length < 0 or start + length > len(data):
        print("bad length %d" % length)
        return 1
    payload = data[start:start + length]
    rest = data[start + length:]
    print("%s length=%d payload=%s rest=%s" % (fields, length, payload.hex(), rest.hex()))
    return 0


def main():
    if len(sys.argv) >= 9 and sys.argv[1] == "build":
        return build(sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        return read(sys.argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
