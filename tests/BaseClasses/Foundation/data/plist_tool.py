#!/usr/bin/env python3
"""Independent packer and unpacker of packed property-list files, on zlib.

A packed file is: the four bytes "TACD", int32 unpacked size, int32 packed
size (little-endian), then a zlib stream of the text and its terminating NUL.

  plist_tool.py pack TEXT_FILE OUT_FILE
      packs the text of TEXT_FILE (a NUL is added) into OUT_FILE.
  plist_tool.py unpack PACKED_FILE OUT_FILE
      checks the header, both sizes and the final NUL, and writes the text
      without its NUL.
"""
import struct
import sys
import zlib


def pack(text_path, out_path):
    with open(text_path, "rb") as f:
        text = f.read() + b"\0"
    stream = zlib.compress(text, 9)
    with open(out_path, "wb") as f:
        f.write(b"TACD" + struct.pack("<ii", len(text), len(stream)) + stream)


def unpack(packed_path, out_path):
    with open(packed_path, "rb") as f:
        data = f.read()
    if data[:4] != b"TACD":
        sys.exit("magic is %r, not TACD" % data[:4])
    unpacked, packed = struct.unpack_from("<ii", data, 4)
    stream = data[12:]
    if len(stream) != packed:
        sys.exit("packed size %d, but %d stream bytes follow" % (packed, len(stream)))
    d = zlib.decompressobj()
    text = d.decompress(stream)
    if not d.eof or d.unused_data:
        sys.exit("the zlib stream does not end where the file does")
    if len(text) != unpacked:
        sys.exit("unpacked size %d, but the stream holds %d bytes" % (unpacked, len(text)))
    if not text.endswith(b"\0") or b"\0" in text[:-1]:
        sys.exit("the text does not end with exactly one NUL")
    with open(out_path, "wb") as f:
        f.write(text[:-1])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "pack":
        pack(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "unpack":
        unpack(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
