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
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "support"))
import png_util  # noqa: E402


def order_values(order, height, width, colour):
    r, g, b = (colour >> 16) & 255, (colour >> 8) & 255, colour & 255
    return {
        0: (r, g, b, height, width),
        1: (height, width),
        2: (width, height),
        3: (width, height, r, g, b),
        4: (width, height, r, g, b, r, g, b),
    }[order]


def rgba_hex(word):
    """A 0xAARRGGBB word as the RGBA bytes of the PNG, in hex."""
    return '%08x' % (((word & 0xFFFFFF) << 8) | (word >> 24))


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
    rw, rh, ref = png_util.read_png(ref_path)
    ow, oh, got = png_util.read_png(ours)
    if (rw, rh) != (ow, oh):
        return '%s: size %dx%d, rsvg-convert %dx%d' % (name, ow, oh, rw, rh)
    if ref == got:
        return None
    diffs = [i for i, (r, g) in enumerate(zip(ref, got)) if r != g]
    first = diffs[0]
    return '%s: %d pixels differ, first at %d,%d: ours %s rsvg-convert %s' % (
        name, len(diffs), first % rw, first // rw, rgba_hex(got[first]), rgba_hex(ref[first]))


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
