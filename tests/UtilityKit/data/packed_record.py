#!/usr/bin/env python3
"""Independent reader and writer of packed buffer records, on Python's zlib.

A record is: int32 magic, int32 unpacked size, int32 packed size (all
little-endian), then a zlib stream. Under the magic 'enc0' the first eight
stream bytes are combined by exclusive-or with a fixed little-endian word.

  packed_record.py unpack RECORD_FILE OFFSET OUT_FILE [RECORD_FILE OFFSET OUT_FILE ...]
      reads the record at OFFSET, checks both sizes, writes the unpacked bytes
      and prints the magic's four file bytes as text, one line per record.
  packed_record.py pack IN_FILE OUT_FILE LEVEL MAGIC [IN_FILE OUT_FILE LEVEL MAGIC ...]
      packs IN_FILE at zlib LEVEL; MAGIC is four characters as they appear in
      the file ("0cne" for 'enc0', "TACD", "5gnS").
Several jobs go in one call, since starting Python dominates the test time.
"""
import struct
import sys
import zlib

SCRAMBLE_KEY = 0x9E3779B97F4A7C15
ENC0_FILE_BYTES = b"0cne"


def scramble(stream):
    key = SCRAMBLE_KEY.to_bytes(8, "little")
    head = bytes(b ^ k for b, k in zip(stream[:8], key))
    return head + stream[8:]


def unpack(record_path, offset, out_path):
    with open(record_path, "rb") as f:
        data = f.read()
    magic = data[offset:offset + 4]
    unpacked, packed = struct.unpack_from("<ii", data, offset + 4)
    stream = data[offset + 12:offset + 12 + packed]
    if len(stream) != packed:
        sys.exit("packed size %d runs past the file" % packed)
    if magic == ENC0_FILE_BYTES:
        stream = scramble(stream)
    d = zlib.decompressobj()
    out = d.decompress(stream)
    if not d.eof:
        sys.exit("stream does not end")
    if len(out) != unpacked:
        sys.exit("unpacked %d bytes, header says %d" % (len(out), unpacked))
    with open(out_path, "wb") as f:
        f.write(out)
    print(magic.decode("latin-1"))


def pack(in_path, out_path, level, magic):
    with open(in_path, "rb") as f:
        data = f.read()
    stream = zlib.compress(data, level)
    file_magic = magic.encode("latin-1")
    if file_magic == ENC0_FILE_BYTES:
        stream = scramble(stream)
    with open(out_path, "wb") as f:
        f.write(file_magic + struct.pack("<ii", len(data), len(stream)) + stream)


def main():
    args = sys.argv[2:]
    if len(sys.argv) >= 2 and sys.argv[1] == "unpack" and args and len(args) % 3 == 0:
        for i in range(0, len(args), 3):
            unpack(args[i], int(args[i + 1]), args[i + 2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "pack" and args and len(args) % 4 == 0:
        for i in range(0, len(args), 4):
            pack(args[i], args[i + 1], int(args[i + 2]), args[i + 3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
