#!/usr/bin/env python3
"""Colour theme blocks, read and written with struct from the block layout.

Block: the four bytes b"V4cs", then little-endian unsigned 32-bit pairs
{token, value}. The data ends the block, or earlier the first pair whose
token has a zero high byte (token & 0xFF0000 == 0); a partial pair at the end
is ignored. Without the magic the older form holds 12-byte records
{token, ignored word, value} with no terminator.

  theme_block.py read FILE
      prints "form v4cs|old", "pairs N", then one "TOKEN VALUE" line per pair
      (six and eight hex digits, upper case).
  theme_block.py write FILE [--old] [--tail N] TOKEN=VALUE ...
      writes a block (or the older records) of the pairs, followed by N
      extra bytes 0xAB that do not make a whole pair.
"""
import struct
import sys

MAGIC = b"V4cs"


def read_block(data):
    pairs = []
    if len(data) >= 4 and data[:4] == MAGIC:
        offset = 4
        while len(data) - offset >= 8:
            token, value = struct.unpack_from("<II", data, offset)
            if token & 0xFF0000 == 0:
                break
            pairs.append((token, value))
            offset += 8
        return "v4cs", pairs
    offset = 0
    while len(data) - offset >= 12:
        token, _unused, value = struct.unpack_from("<III", data, offset)
        pairs.append((token, value))
        offset += 12
    return "old", pairs


def write_block(pairs, old, tail):
    if old:
        out = b"".join(struct.pack("<III", t, 0x5A5A5A5A, v) for t, v in pairs)
    else:
        out = MAGIC + b"".join(struct.pack("<II", t, v) for t, v in pairs)
    return out + b"\xAB" * tail


def main(argv):
    if len(argv) >= 3 and argv[1] == "read":
        with open(argv[2], "rb") as f:
            form, pairs = read_block(f.read())
        print("form", form)
        print("pairs", len(pairs))
        for t, v in pairs:
            print("%06X %08X" % (t, v))
        return 0
    if len(argv) >= 3 and argv[1] == "write":
        path, old, tail, pairs = argv[2], False, 0, []
        args = argv[3:]
        i = 0
        while i < len(args):
            if args[i] == "--old":
                old = True
            elif args[i] == "--tail":
                i += 1
                tail = int(args[i])
            else:
                t, v = args[i].split("=")
                pairs.append((int(t, 16), int(v, 16)))
            i += 1
        with open(path, "wb") as f:
            f.write(write_block(pairs, old, tail))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
