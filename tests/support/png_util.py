#!/usr/bin/env python3
"""PNG helpers for the golden-image tests (standard library only).

Pixels are 32-bit 0xAARRGGBB words with straight alpha, as the drawing code
keeps them; PNG files are 8-bit RGBA.

  write_png(path, w, h, words)       one IDAT, filter 0 on every row
  diff_words(ours, reference)        red where the two differ, elsewhere the
                                     reference darkened to a quarter, opaque
  write_diff_png(path, w, h, ours, reference)
  write_comparison(prefix, w, h, ours, reference)
                                     PREFIX-ours.png, PREFIX-reference.png
                                     and PREFIX-diff.png
  read_png(path) -> (w, h, words)    8-bit RGBA, RGB, grey or grey+alpha,
                                     not interlaced, any row filter
  read_png_raw(path) -> (w, h, channels, raw)
                                     the same files undecoded: each row its
                                     filter byte, then its bytes

Command line:
  png_util.py decode PNG OUT.bin     OUT.bin: width, height as two
                                     little-endian uint32, then the words
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, w, h, words):
    if len(words) != w * h:
        raise ValueError("%d words for %d x %d pixels" % (len(words), w, h))
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for p in words[y * w:(y + 1) * w]:
            rows += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF))
    png = SIGNATURE + _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += _chunk(b"IDAT", zlib.compress(bytes(rows))) + _chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def diff_words(ours, reference):
    return [0xFFFF0000 if o != r else 0xFF000000 | ((r >> 2) & 0x3F3F3F)
            for o, r in zip(ours, reference)]


def write_diff_png(path, w, h, ours, reference):
    write_png(path, w, h, diff_words(ours, reference))


def write_comparison(prefix, w, h, ours, reference):
    write_png(prefix + "-ours.png", w, h, ours)
    write_png(prefix + "-reference.png", w, h, reference)
    write_diff_png(prefix + "-diff.png", w, h, ours, reference)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_raw(path):
    """(w, h, channels, raw): the inflated image data, each row led by its
    filter byte; the chunks' CRCs and the data's size are checked."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG file")
    pos, header, idat = 8, None, bytearray()
    while pos + 8 <= len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise ValueError("chunk %r cut off" % tag)
        if struct.unpack(">I", crc)[0] != zlib.crc32(tag + body) & 0xFFFFFFFF:
            raise ValueError("bad CRC in chunk %r" % tag)
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR")
    w, h, depth, colour_type, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour_type)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError("unsupported PNG: depth %d, colour type %d, interlace %d"
                         % (depth, colour_type, interlace))
    raw = zlib.decompress(bytes(idat))
    stride = w * channels
    if len(raw) != h * (stride + 1):
        raise ValueError("image data holds %d bytes, expected %d" % (len(raw), h * (stride + 1)))
    return w, h, channels, raw


def read_png(path):
    w, h, channels, raw = read_png_raw(path)
    stride = w * channels
    words, previous = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        # Unfiltered rows are common and need no pass over their bytes.
        for i in range(stride if kind else 0):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 0xFF
            elif kind != 0:
                raise ValueError("row %d has filter %d" % (y, kind))
        for x in range(w):
            px = line[x * channels:(x + 1) * channels]
            if channels == 4:
                r, g, b_, alpha = px
            elif channels == 3:
                (r, g, b_), alpha = px, 255
            elif channels == 2:
                r = g = b_ = px[0]
                alpha = px[1]
            else:
                r = g = b_ = px[0]
                alpha = 255
            words.append((alpha << 24) | (r << 16) | (g << 8) | b_)
        previous = line
    return w, h, words


def main(argv):
    if len(argv) == 4 and argv[1] == "decode":
        w, h, words = read_png(argv[2])
        with open(argv[3], "wb") as out:
            out.write(struct.pack("<II%dI" % len(words), w, h, *words))
        return
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
