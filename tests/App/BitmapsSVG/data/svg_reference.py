#!/usr/bin/env python3
"""Checks rendered icons against rsvg-convert, pixel for pixel.

usage: svg_reference.py MANIFEST WORKDIR

Each manifest line is "NAME ORDER HEIGHT WIDTH COLOUR TEMPLATE OURS": the
template file is formatted here with printf rules and the values its order
passes (colour bytes as "%02X", lengths as "%d"), written to WORKDIR as an SVG
document and rendered by rsvg-convert at its own size; OURS is the PNG of the
program's rendering. Both PNGs are decoded here (any filter type) and
compared as straight RGBA. Prints one line per differing icon and a final
"compared N differing M" line; exits 1 when any icon differs or fails.
"""
import concurrent.futures
import os
import struct
import subprocess
import sys
import zlib


def order_values(order, height, width, colour):
    r, g, b = (colour >> 16) & 255, (colour >> 8) & 255, colour & 255
    return {
        0: (r, g, b, height, width),
        1: (height, width),
        2: (width, height),
        3: (width, height, r, g, b),
        4: (width, height, r, g, b, r, g, b),
    }[order]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGBA or RGB PNG."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s: not a PNG' % path)
    pos, idat, header = 8, b'', None
    while pos + 12 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise ValueError('%s: bad CRC in %r' % (path, kind))
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = header
    if depth != 8 or interlace != 0 or ctype not in (2, 6):
        raise ValueError('%s: unsupported PNG %r' % (path, header))
    ch = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * ch
    if len(raw) != height * (stride + 1):
        raise ValueError('%s: wrong amount of image data' % path)
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        if kind == 1:
            for i in range(ch, stride):
                line[i] = (line[i] + line[i - ch]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - ch] if i >= ch else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - ch] if i >= ch else 0
                corner = prev[i - ch] if i >= ch else 0
                line[i] = (line[i] + paeth(left, prev[i], corner)) & 255
        elif kind != 0:
            raise ValueError('%s: filter %d' % (path, kind))
        out += line
        prev = line
    if ch == 3:
        out = bytearray(b''.join(bytes(out[i:i + 3]) + b'\xff' for i in range(0, len(out), 3)))
    return width, height, bytes(out)


def check(line, workdir):
    name, order, height, width, colour, template, ours = line.split(' ')
    order, height, width, colour = int(order), int(height), int(width), int(colour, 16)
    text = open(template, 'rb').read().decode('utf-8')
    svg = text % order_values(order, height, width, colour)
    svg_path = os.path.join(workdir, name + '.svg')
    ref_path = os.path.join(workdir, name + '-rsvg.png')
    with open(svg_path, 'w', encoding='utf-8') as f:
        f.write(svg)
    run = subprocess.run(['rsvg-convert', '-o', ref_path, svg_path],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        return '%s: rsvg-convert failed: %s' % (name, run.stdout.decode(errors='replace'))
    rw, rh, ref = decode_png(ref_path)
    ow, oh, got = decode_png(ours)
    if (rw, rh) != (ow, oh):
        return '%s: size %dx%d, rsvg-convert %dx%d' % (name, ow, oh, rw, rh)
    if ref == got:
        return None
    diffs = [i // 4 for i in range(0, len(ref), 4) if ref[i:i + 4] != got[i:i + 4]]
    first = diffs[0]
    return '%s: %d pixels differ, first at %d,%d: ours %s rsvg-convert %s' % (
        name, len(diffs), first % rw, first // rw,
        got[first * 4:first * 4 + 4].hex(), ref[first * 4:first * 4 + 4].hex())


def main():
    manifest, workdir = sys.argv[1], sys.argv[2]
    lines = [l for l in open(manifest).read().splitlines() if l]
    failures = 0
    workers = max(1, min(4, (os.cpu_count() or 2) // 2))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for result in pool.map(lambda l: check(l, workdir), lines):
            if result is not None:
                failures += 1
                print(result)
    print('compared %d differing %d' % (len(lines), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
