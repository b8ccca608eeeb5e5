#!/usr/bin/env python3
"""Version-history index files, read and written with struct alone.

An index is a 96-byte header (int32 current ID, int32 next ID, the rest zero)
followed by one 96-byte record per version, little-endian:
  0 int32 ID, 4 int32 origin, 8 8 reserved, 16 8 data link (0 on disk),
  24 flags, 25 year-1900 (low byte), 26 month, 27 day, 28 hour, 29 minute,
  30 second, 31 64 explanation (NUL-terminated), 95 reserved.

  history_index.py read INDEX
      prints "header CURRENT NEXT", then per record
      "ID ORIGIN FLAGS YYYY-MM-DD HH:MM:SS LINK EXPLANATION"
  history_index.py write INDEX CURRENT NEXT ID:ORIGIN:FLAGS:EXPLANATION...
      writes records dated 2026-12-16 12:00:00 whose data link holds a
      pointer-like value, which readers must ignore
"""
import struct
import sys

RECORD = struct.Struct("<ii8sQB6B64sB")
assert RECORD.size == 96


def read(path):
    data = open(path, "rb").read()
    count = len(data) // RECORD.size
    if count == 0:
        raise SystemExit("no header")
    current, nxt = struct.unpack_from("<ii", data, 0)
    print("header %d %d" % (current, nxt))
    for i in range(1, count):
        (ident, origin, _reserved, link, flags, year, month, day, hour, minute, second,
         text, _tail) = RECORD.unpack_from(data, i * RECORD.size)
        text = text.split(b"\0", 1)[0].decode("latin-1")
        print("%d %d %d %04d-%02d-%02d %02d:%02d:%02d %d %s" % (
            ident, origin, flags, 1900 + year, month, day, hour, minute, second, link, text))


def write(path, current, nxt, entries):
    out = bytearray(struct.pack("<ii", int(current), int(nxt)) + bytes(88))
    for entry in entries:
        ident, origin, flags, text = entry.split(":", 3)
        out += RECORD.pack(int(ident), int(origin), bytes(8), 0x00007F00DEADBEE0, int(flags),
                           126, 12, 16, 12, 0, 0, text.encode("latin-1"), 0)
    open(path, "wb").write(out)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    elif len(sys.argv) >= 5 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    else:
        raise SystemExit(__doc__)
