#!/usr/bin/env python3
"""Writes an uncompressed 32-bit true-colour TGA image of the kind compiled
into the program, with Python's struct.

  tga_fixture.py OUT_FILE WIDTH HEIGHT SEED

Header (18 bytes, little-endian): id length 0, colour-map type 0, image
type 2, colour-map fields 0 (5 bytes), x and y origin 0, width, height,
32 bits per pixel, descriptor 0x08 (8 alpha bits). Pixels follow, first
stored row first, each as blue, green, red, alpha.

Prints one line per pixel in stored order: the 32-bit value 0xAARRGGBB
that a bitmap reading the bytes in machine order must see.
"""
import struct
import sys


def pixel(x, y, seed):
    blue = (x * 16 + seed) & 0xFF
    green = (y * 16 + 3 * seed) & 0xFF
    red = (x * 7 ^ y * 11 ^ seed) & 0xFF
    alpha = (255 - x - 13 * y - seed) & 0xFF
    return blue, green, red, alpha


def main():
    path, width, height, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x08)
    assert len(header) == 18
    body = bytearray()
    lines = []
    for y in range(height):
        for x in range(width):
            b, g, r, a = pixel(x, y, seed)
            body += struct.pack("<BBBB", b, g, r, a)
            lines.append("0x%08X" % struct.unpack("<I", bytes((b, g, r, a)))[0])
    with open(path, "wb") as f:
        f.write(header + bytes(body))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
